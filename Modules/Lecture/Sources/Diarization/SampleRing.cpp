/*
 * Keeps recent audio in one flat buffer and moves startIndex with each trim, so session times
 * still find their samples.
 */
#include "SampleRing.h"

namespace quorb::lecture {

void SampleRing::append(const std::vector<float>& samples) {
    buffer.insert(buffer.end(), samples.begin(), samples.end());
    const auto count = static_cast<std::int64_t>(buffer.size());
    // At the default capacity this trims past 1,440,000 samples, so the costly move of the buffer
    // is rare.
    if (count > capacity + capacity / 2) {
        const std::int64_t drop = count - capacity;
        buffer.erase(buffer.begin(), buffer.begin() + drop);
        startIndex += drop;
    }
}

std::optional<std::vector<float>> SampleRing::slice(double fromSecond, double toSecond,
                                                    double sampleRate) const {
    const std::int64_t from = static_cast<std::int64_t>(fromSecond * sampleRate) - startIndex;
    const std::int64_t to = static_cast<std::int64_t>(toSecond * sampleRate) - startIndex;
    // A stretch partly outside the buffer gives nothing, never a shortened clip.
    if (from < 0 || to > static_cast<std::int64_t>(buffer.size()) || from >= to)
        return std::nullopt;
    return std::vector<float>(buffer.begin() + from, buffer.begin() + to);
}

} // namespace quorb::lecture
