/*
 * Feeds audio to PocketSphinx and turns its result into text with start and end times. An
 * utterance is open from construction on: process() adds to it, partial() reads it midway, and
 * endUtterance() closes it, reads the final result and opens the next.
 */
#include "PocketSphinxDecoder.h"

#include "SpeechModel.h"

#include <QFile>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <stdexcept>

namespace quorb::lecture {

namespace {
// Turns the library's frame numbers into seconds: one frame is 10 ms.
constexpr double kFramesPerSecond = 100.0;

// Silence markers, fillers and noise words ("<s>", "<sil>", "[NOISE]", "++UH++") are no speech.
bool isRealWord(const char* word) {
    // A missing or empty word counts as no speech too.
    if (!word || !*word)
        return false;
    const char first = word[0];
    return first != '<' && first != '[' && first != '+';
}

void silenceLogging() {
    // The library's own chatter would flood the program's output.
    err_set_logfp(nullptr);
}
} // namespace

PocketSphinxDecoder::PocketSphinxDecoder(const QString& modelDirectory) {
    // Comes first, as reading the settings and loading the model already log.
    silenceLogging();
    const QByteArray hmm = QFile::encodeName(SpeechModel::acousticDirectory(modelDirectory));
    const QByteArray lm = QFile::encodeName(SpeechModel::languageModel(modelDirectory));
    const QByteArray dict = QFile::encodeName(SpeechModel::dictionary(modelDirectory));
    // The sample rate set here is the one process() must be fed: 16 kHz.
    m_config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(),
                           "-dict", dict.constData(), "-logfn", "/dev/null", "-samprate", "16000",
                           // Live use: the first pass alone keeps up on two cores.
                           "-fwdflat", "no", "-bestpath", "no", nullptr);
    if (!m_config)
        throw std::runtime_error("the speech model's settings were refused");
    m_decoder = ps_init(m_config);
    if (!m_decoder) {
        // The destructor does not run when a constructor throws, so the settings are freed here.
        cmd_ln_free_r(m_config);
        m_config = nullptr;
        throw std::runtime_error("the speech model could not be loaded");
    }
    startUtterance();
}

PocketSphinxDecoder::~PocketSphinxDecoder() {
    if (m_decoder)
        ps_free(m_decoder);
    if (m_config)
        cmd_ln_free_r(m_config);
}

void PocketSphinxDecoder::startUtterance() {
    if (ps_start_utt(m_decoder) < 0)
        throw std::runtime_error("the recognizer could not start an utterance");
}

void PocketSphinxDecoder::process(const std::int16_t* samples, std::size_t count) {
    if (count == 0)
        return;
    // The two FALSE flags keep the search running on this audio and say that it is a part of an
    // utterance, not the whole.
    if (ps_process_raw(m_decoder, samples, count, FALSE, FALSE) < 0)
        throw std::runtime_error("the recognizer failed on the audio");
}

bool PocketSphinxDecoder::inSpeech() const {
    return ps_get_in_speech(m_decoder) != 0;
}

SpeechHypothesis PocketSphinxDecoder::hypothesis() {
    SpeechHypothesis result;
    int32 score = 0;
    if (const char* text = ps_get_hyp(m_decoder, &score))
        result.text = QString::fromUtf8(text).trimmed();
    // The library counts segment frames from the decoder's first sample, across utterances.
    for (ps_seg_t* seg = ps_seg_iter(m_decoder); seg; seg = ps_seg_next(seg)) {
        if (!isRealWord(ps_seg_word(seg)))
            continue;
        int first = 0;
        int last = 0;
        ps_seg_frames(seg, &first, &last);
        const double start = first / kFramesPerSecond;
        // The last frame is included, hence the 1: a word on frames 50 to 79 lasts from 0.5 s to
        // 0.8 s.
        const double end = (last + 1) / kFramesPerSecond;
        // The first real word sets the start and each later one moves the end, so fillers around
        // the speech do not widen it. Without real words both keep their defaults.
        if (!result.audioStart)
            result.audioStart = start;
        result.audioEnd = end;
    }
    return result;
}

SpeechHypothesis PocketSphinxDecoder::partial() {
    return hypothesis();
}

SpeechHypothesis PocketSphinxDecoder::endUtterance() {
    if (ps_end_utt(m_decoder) < 0)
        throw std::runtime_error("the recognizer could not finish the utterance");
    // Read before the next utterance starts, which discards this result.
    SpeechHypothesis result = hypothesis();
    startUtterance();
    return result;
}

} // namespace quorb::lecture
