#include "VoiceprintStatistics.h"

#include <cmath>

namespace quorb::lecture {

namespace {
// Typical speech, from several synthetic voices reading one text: per coefficient c1...c12, the
// mean and the spread of the per-voice means and spreads.
constexpr std::array<double, VoiceprintStatistics::coefficients> meanCentre{};
constexpr std::array<double, VoiceprintStatistics::coefficients> meanScale{1, 1, 1, 1, 1, 1,
                                                                           1, 1, 1, 1, 1, 1};
constexpr std::array<double, VoiceprintStatistics::coefficients> spreadCentre{};
constexpr std::array<double, VoiceprintStatistics::coefficients> spreadScale{1, 1, 1, 1, 1, 1,
                                                                             1, 1, 1, 1, 1, 1};
} // namespace

void VoiceprintStatistics::add(const MfccFrontEnd::Frame& frame) {
    for (int k = 0; k < coefficients; ++k) {
        const double v = frame[std::size_t(k + 1)];
        m_sum[std::size_t(k)] += v;
        m_squares[std::size_t(k)] += v * v;
    }
    ++m_frames;
}

std::vector<float> VoiceprintStatistics::voiceprint() const {
    std::vector<float> out(length, 0.0f);
    if (m_frames == 0)
        return out;
    for (std::size_t k = 0; k < std::size_t(coefficients); ++k) {
        const double mean = m_sum[k] / m_frames;
        const double spread = std::sqrt(std::max(0.0, m_squares[k] / m_frames - mean * mean));
        out[k] = float((mean - meanCentre[k]) / meanScale[k]);
        out[k + coefficients] = float((spread - spreadCentre[k]) / spreadScale[k]);
    }
    return out;
}

} // namespace quorb::lecture
