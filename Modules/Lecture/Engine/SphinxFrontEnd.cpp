/*
 * Turns float samples into cepstrum frames through sphinxbase's fixed-point-input front end. One
 * utterance is opened at construction and stays open across process() calls, so audio can arrive
 * in blocks of any length; restart() closes it and opens the next.
 */
#include "SphinxFrontEnd.h"

#include <sphinxbase/cmd_ln.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quorb::lecture {

SphinxFrontEnd::SphinxFrontEnd() {
    // The front end reports to stderr by default.
    err_set_logfp(nullptr);
    // 16000 samples and 100 frames a second put 160 samples between frame starts.
    m_config = cmd_ln_init(nullptr, fe_get_args(), TRUE, "-samprate", "16000", "-frate", "100",
                           "-nfilt", "40", "-ncep", "13", "-transform", "dct", "-dither", "no",
                           "-remove_dc", "yes", "-remove_silence", "no", "-lowerf", "133.33334",
                           "-upperf", "6855.4976", nullptr);
    if (!m_config)
        throw std::runtime_error("the cepstrum front end rejected its settings");
    m_fe = fe_init_auto_r(m_config);
    if (!m_fe) {
        // The destructor does not run when the constructor throws, so the settings are freed here.
        cmd_ln_free_r(m_config);
        throw std::runtime_error("the cepstrum front end could not start");
    }
    fe_start_utt(m_fe);
}

SphinxFrontEnd::~SphinxFrontEnd() {
    fe_free(m_fe);
    cmd_ln_free_r(m_config);
}

// Ending an utterance can write one last frame, so it needs room for it; that frame is dropped.
void SphinxFrontEnd::restart() {
    std::vector<mfcc_t> last(cepstrumLength);
    int32 count = 0;
    fe_end_utt(m_fe, last.data(), &count);
    fe_start_utt(m_fe);
}

std::vector<MfccFrontEnd::Frame> SphinxFrontEnd::process(const std::vector<float>& samples) {
    m_pcm.resize(samples.size());
    // Damaged input (not a number) counts as silence.
    std::transform(samples.begin(), samples.end(), m_pcm.begin(), [](float s) {
        // 1.0 becomes 32767 and -1.0 becomes -32767; louder samples are clamped first, as they
        // would not fit a short.
        return std::isfinite(s)
                   ? static_cast<short>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f))
                   : short(0);
    });
    const int capacity = int(samples.size() / MfccFrontEnd::frameShift) + 4;
    std::vector<mfcc_t> storage(std::size_t(capacity) * cepstrumLength);
    std::vector<mfcc_t*> rows(static_cast<std::size_t>(capacity));
    for (int i = 0; i < capacity; ++i)
        rows[std::size_t(i)] = storage.data() + std::size_t(i) * cepstrumLength;

    std::vector<Frame> frames;
    const int16* cursor = m_pcm.data();
    size_t left = m_pcm.size();
    while (left > 0) {
        // Goes in as the rows available and comes out as the frames written, so it is set anew
        // each pass, while the call moves `cursor` and `left` on.
        int32 count = capacity;
        const size_t before = left;
        if (fe_process_frames(m_fe, &cursor, &left, rows.data(), &count, nullptr) < 0)
            throw std::runtime_error("the cepstrum front end failed");
        for (int f = 0; f < count; ++f) {
            Frame frame;
            for (int k = 0; k < cepstrumLength; ++k)
                frame[std::size_t(k)] = MFCC2FLOAT(rows[std::size_t(f)][k]);
            frames.push_back(frame);
        }
        // No sample taken and no frame made: another pass would loop forever.
        if (left == before && count == 0)
            break;
    }
    return frames;
}

} // namespace quorb::lecture
