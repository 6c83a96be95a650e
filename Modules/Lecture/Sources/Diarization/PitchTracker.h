#pragma once

#include <vector>

struct yin_s;

namespace quorb::lecture {

// The voice's pitch on the same 10 ms frames as the cepstra, with the speech decoder's own
// pitch estimator: the natural log of the fundamental frequency in Hz, or 0 where the frame is
// not voiced.
class PitchTracker {
public:
    static constexpr int frameShift = 160;
    static constexpr int frameSize = 400;

    PitchTracker();
    ~PitchTracker();
    PitchTracker(const PitchTracker&) = delete;
    PitchTracker& operator=(const PitchTracker&) = delete;

    std::vector<float> process(const std::vector<float>& samples);
    void restart();

private:
    yin_s* m_yin = nullptr;
    std::vector<short> m_pending; // samples not yet in a whole frame
};

} // namespace quorb::lecture
