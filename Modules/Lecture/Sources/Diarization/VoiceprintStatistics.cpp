/*
 * Gathers one speaker's frames into running sums and a pitch histogram, and turns them into a
 * voiceprint on demand. add() keeps no frames, so memory stays fixed however much speech comes in.
 * voiceprint() only reads the sums, so adding can go on afterwards.
 */
#include "VoiceprintStatistics.h"

#include <algorithm>
#include <cmath>

namespace quorb::lecture {

namespace {
// The histogram covers 50...500 Hz in steps of about 6 %; each frame is spread over its
// neighbouring bins so that close pitches overlap.
const double lowestLogPitch = std::log(50.0);
constexpr double binWidth = 0.06;
constexpr double smoothing = 0.06;
constexpr int reach = 3;
// How much the spectral part weighs against the pitch part.
constexpr double spectralWeight = 0.5;

void normalize(float* values, int count, double weight) {
    double norm = 0;
    for (int i = 0; i < count; ++i)
        norm += double(values[i]) * double(values[i]);
    // An all-zero part, such as the pitch with no voiced frames, stays zero instead of being
    // divided by zero.
    if (norm <= 0)
        return;
    const double scale = weight / std::sqrt(norm);
    for (int i = 0; i < count; ++i)
        values[i] = float(values[i] * scale);
}
} // namespace

void VoiceprintStatistics::add(const MfccFrontEnd::Frame& frame, float logPitch) {
    for (int k = 0; k < coefficients; ++k) {
        const double v = frame[std::size_t(k + 1)];
        m_sum[std::size_t(k)] += v;
        m_squares[std::size_t(k)] += v * v;
    }
    ++m_frames;
    if (logPitch <= 0)
        return;
    ++m_voiced;
    // At 100 Hz the position is ln 2 / 0.06 = 11.55, so the centre is 12 and bins 9 to 15 gain
    // weight, bin 12 about 0.90.
    const double position = (logPitch - lowestLogPitch) / binWidth;
    const int centre = int(std::lround(position));
    for (int b = std::max(0, centre - reach); b <= std::min(pitchBins - 1, centre + reach); ++b) {
        const double distance = (b - position) * binWidth / smoothing;
        m_pitch[std::size_t(b)] += std::exp(-0.5 * distance * distance);
    }
}

std::vector<float> VoiceprintStatistics::voiceprint() const {
    std::vector<float> out(length, 0.0f);
    if (m_frames == 0)
        return out;
    for (int b = 0; b < pitchBins; ++b)
        out[std::size_t(b)] = float(m_pitch[std::size_t(b)]);
    for (int k = 0; k < coefficients; ++k) {
        const double mean = m_sum[std::size_t(k)] / m_frames;
        // Rounding can push the variance of nearly constant values just below zero, where the root
        // would be NaN.
        const double spread =
            std::sqrt(std::max(0.0, m_squares[std::size_t(k)] / m_frames - mean * mean));
        out[std::size_t(pitchBins + k)] = float(spread);
    }
    normalize(out.data(), pitchBins, 1.0);
    normalize(out.data() + pitchBins, coefficients, spectralWeight);
    return out;
}

} // namespace quorb::lecture
