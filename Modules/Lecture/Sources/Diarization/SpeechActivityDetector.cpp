#include "SpeechActivityDetector.h"

#include <algorithm>
#include <cmath>

namespace quorb::lecture {

namespace {
// Quieter than this is never speech, whatever the floor.
constexpr double absoluteMinimum = -60;
// Speech stands this far above the noise floor ...
constexpr double aboveFloor = 12;
// ... and within this of the loudest recent speech.
constexpr double belowPeak = 40;
// Per frame: how fast the floor rises and the peak falls when not pushed.
constexpr double floorRise = 0.02;
constexpr double peakFall = 0.01;
} // namespace

void SpeechActivityDetector::reset() {
    *this = SpeechActivityDetector{};
}

std::vector<SpeechActivityDetector::Frame>
SpeechActivityDetector::process(const std::vector<float>& samples) {
    std::vector<Frame> frames;
    std::size_t i = 0;
    auto takeFrame = [&](const float* data) {
        double energy = 0;
        for (int k = 0; k < frameLength; ++k) {
            // Damaged input (not a number) counts as silence.
            const double v = std::isfinite(data[k]) ? double(data[k]) : 0.0;
            energy += v * v;
        }
        energy /= frameLength;
        frames.push_back(classify(10 * std::log10(std::max(energy, 1e-12))));
    };
    if (!m_partial.empty()) {
        const std::size_t need = std::size_t(frameLength) - m_partial.size();
        const std::size_t take = std::min(need, samples.size());
        m_partial.insert(m_partial.end(), samples.begin(), samples.begin() + long(take));
        i = take;
        if (m_partial.size() < std::size_t(frameLength))
            return frames;
        takeFrame(m_partial.data());
        m_partial.clear();
    }
    for (; i + frameLength <= samples.size(); i += frameLength)
        takeFrame(samples.data() + i);
    m_partial.assign(samples.begin() + long(i), samples.end());
    return frames;
}

SpeechActivityDetector::Frame SpeechActivityDetector::classify(double level) {
    if (!m_started) {
        m_floor = level;
        m_started = true;
    }
    m_floor = level < m_floor ? level : m_floor + floorRise;
    m_peak = level > m_peak ? level : m_peak - peakFall;
    const double threshold = std::max({absoluteMinimum, m_floor + aboveFloor, m_peak - belowPeak});
    return {level, level > threshold};
}

} // namespace quorb::lecture
