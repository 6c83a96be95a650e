#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace quorb::lecture {

// What the recognizer heard of one utterance, with the audio it covers in seconds from the first
// sample it was given (absent when no real word was heard).
struct SpeechHypothesis {
    QString text;
    std::optional<double> audioStart;
    std::optional<double> audioEnd;
};

// A speech decoder fed 16 kHz mono 16-bit audio, driven from one worker thread. Every call may
// throw when the decoder fails.
class SpeechDecoder {
public:
    static constexpr int sampleRate = 16000;

    virtual ~SpeechDecoder() = default;

    virtual void process(const std::int16_t* samples, std::size_t count) = 0;
    // Whether the audio given last held speech.
    virtual bool inSpeech() const = 0;
    // The best guess so far for the open utterance.
    virtual SpeechHypothesis partial() = 0;
    // Closes the open utterance, returns its final result and opens the next one.
    virtual SpeechHypothesis endUtterance() = 0;
};

} // namespace quorb::lecture
