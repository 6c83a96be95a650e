#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace quorb::lecture {

// The most recent audio of a listening session, addressed by the sample's position in the whole
// session. Trimmed only when it holds half a capacity too much, then back to capacity in one step,
// so it always keeps between capacity and 1.5 x capacity once that much was received.
struct SampleRing {
    static constexpr std::int64_t defaultCapacity = 960'000; // 60 s at 16 kHz

    std::vector<float> buffer;
    std::int64_t startIndex = 0; // session position of buffer[0]
    std::int64_t capacity = defaultCapacity;

    void append(const std::vector<float>& samples);
    // The samples from fromSecond up to toSecond, or nothing when part of that stretch was
    // already trimmed away or has not arrived yet, or when the stretch is empty.
    std::optional<std::vector<float>> slice(double fromSecond, double toSecond,
                                            double sampleRate) const;
};

} // namespace quorb::lecture
