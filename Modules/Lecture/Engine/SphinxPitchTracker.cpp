#include "SphinxPitchTracker.h"

#include <sphinxbase/prim_type.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

// Debian's yin.h opens an extern "C" block it never closes in C++; these are its functions.
extern "C" {
yin_s* yin_init(int frame_size, float search_threshold, float search_range, int smooth_window);
void yin_free(yin_s* pe);
void yin_start(yin_s* pe);
void yin_end(yin_s* pe);
void yin_write(yin_s* pe, const int16* frame);
int yin_read(yin_s* pe, uint16* out_period, uint16* out_bestdiff);
}

namespace quorb::lecture {

namespace {
// A frame counts as voiced when its best normalized difference is below this (of 1).
constexpr double voicedBelow = 0.2;
// Periods outside 50...500 Hz are not a speaking voice.
constexpr int shortestPeriod = 16000 / 500;
constexpr int longestPeriod = 16000 / 50;
} // namespace

SphinxPitchTracker::SphinxPitchTracker()
    : m_yin(yin_init(frameSize, 0.1f, 0.2f, 0)) {
    if (!m_yin)
        throw std::runtime_error("the pitch estimator could not start");
    yin_start(m_yin);
}

SphinxPitchTracker::~SphinxPitchTracker() {
    yin_free(m_yin);
}

void SphinxPitchTracker::restart() {
    yin_end(m_yin);
    yin_start(m_yin);
    m_pending.clear();
}

std::vector<float> SphinxPitchTracker::process(const std::vector<float>& samples) {
    for (float s : samples) {
        m_pending.push_back(std::isfinite(s) ? static_cast<short>(std::lround(
                                                   std::clamp(s, -1.0f, 1.0f) * 32767.0f))
                                             : short(0));
    }
    std::vector<float> out;
    std::size_t at = 0;
    for (; at + frameSize <= m_pending.size(); at += frameShift) {
        yin_write(m_yin, m_pending.data() + at);
        uint16 period = 0, difference = 0;
        const bool voiced = yin_read(m_yin, &period, &difference) && period >= shortestPeriod &&
                            period <= longestPeriod && difference < voicedBelow * 32768;
        out.push_back(voiced ? float(std::log(16000.0 / period)) : 0.0f);
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + long(at));
    return out;
}

} // namespace quorb::lecture
