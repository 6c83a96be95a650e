#pragma once

#include "PitchTracker.h"

#include <vector>

struct yin_s;

namespace quorb::lecture {

// The voice's pitch from the speech decoder's own estimator.
class SphinxPitchTracker final : public PitchTracker::Implementation {
public:
    static constexpr int frameShift = PitchTracker::frameShift;
    static constexpr int frameSize = PitchTracker::frameSize;

    // Throws std::runtime_error when the estimator cannot start.
    SphinxPitchTracker();
    ~SphinxPitchTracker() override;
    SphinxPitchTracker(const SphinxPitchTracker&) = delete;
    SphinxPitchTracker& operator=(const SphinxPitchTracker&) = delete;

    std::vector<float> process(const std::vector<float>& samples) override;
    void restart() override;

private:
    yin_s* m_yin = nullptr;
    std::vector<short> m_pending; // samples not yet in a whole frame
};

} // namespace quorb::lecture
