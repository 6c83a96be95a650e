#pragma once

#include <memory>
#include <vector>

namespace quorb::lecture {

// The voice's pitch on the same 10 ms frames as the cepstra, with the speech decoder's own
// pitch estimator: the natural log of the fundamental frequency in Hz, or 0 where the frame is
// not voiced.
class PitchTracker {
public:
    static constexpr int frameShift = 160;
    static constexpr int frameSize = 400;

    // What the Lecture engine gives.
    class Implementation {
    public:
        virtual ~Implementation() = default;
        virtual std::vector<float> process(const std::vector<float>& samples) = 0;
        virtual void restart() = 0;
    };

    // Throws std::runtime_error when the estimator cannot start.
    PitchTracker();
    ~PitchTracker();
    PitchTracker(const PitchTracker&) = delete;
    PitchTracker& operator=(const PitchTracker&) = delete;

    std::vector<float> process(const std::vector<float>& samples) {
        return m_implementation->process(samples);
    }
    void restart() { m_implementation->restart(); }

private:
    std::unique_ptr<Implementation> m_implementation;
};

} // namespace quorb::lecture
