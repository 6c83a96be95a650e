#pragma once

#include "MfccFrontEnd.h"

#include <array>
#include <vector>

namespace quorb::lecture {

// A fixed-length voiceprint from one speaker's speech, compared by cosine similarity: where
// the voice's pitch lies (a smoothed histogram of the voiced frames' log pitch) and how its
// spectrum moves (the spread of cepstra c1...c12; c0, the loudness, is left out). Both parts are
// scaled to a fixed length, so neither the amount of speech nor its loudness matters.
class VoiceprintStatistics {
public:
    static constexpr int pitchBins = 40;
    static constexpr int coefficients = MfccFrontEnd::cepstrumLength - 1;
    static constexpr int length = pitchBins + coefficients;

    // `logPitch` is 0 for a frame that is not voiced.
    void add(const MfccFrontEnd::Frame& frame, float logPitch);
    int frames() const { return m_frames; }
    int voicedFrames() const { return m_voiced; }
    // Zeros when nothing was added.
    std::vector<float> voiceprint() const;
    void reset() { *this = VoiceprintStatistics{}; }

private:
    std::array<double, pitchBins> m_pitch{};
    std::array<double, coefficients> m_sum{};
    std::array<double, coefficients> m_squares{};
    int m_frames = 0;
    int m_voiced = 0;
};

} // namespace quorb::lecture
