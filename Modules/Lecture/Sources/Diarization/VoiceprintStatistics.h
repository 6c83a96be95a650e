#pragma once

#include "MfccFrontEnd.h"

#include <array>
#include <vector>

namespace quorb::lecture {

// A fixed-length voiceprint from the cepstra of one speaker's speech: the mean and the spread
// of c1...c12 (c0, the loudness, is left out), each measured against typical speech so that
// cosine similarity compares how a voice differs from the average voice.
class VoiceprintStatistics {
public:
    static constexpr int coefficients = MfccFrontEnd::cepstrumLength - 1;
    static constexpr int length = 2 * coefficients;

    void add(const MfccFrontEnd::Frame& frame);
    int frames() const { return m_frames; }
    // Zeros when no frame was added.
    std::vector<float> voiceprint() const;
    void reset() { *this = VoiceprintStatistics{}; }

private:
    std::array<double, coefficients> m_sum{};
    std::array<double, coefficients> m_squares{};
    int m_frames = 0;
};

} // namespace quorb::lecture
