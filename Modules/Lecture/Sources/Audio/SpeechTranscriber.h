#pragma once

#include "AudioCapture.h"
#include "SpeechDecoder.h"
#include "Transcriber.h"

#include <QString>

#include <functional>
#include <memory>
#include <thread>

namespace quorb::lecture {

// The on-device transcriber: the capture's audio, converted to 16 kHz mono, goes through a
// queue of at most `Options::maxQueuedSeconds` of audio to a decoder on a worker thread (when
// decoding falls that far behind, the oldest audio is dropped and a diagnostic line says so;
// times stay on the capture's clock). While speech goes on the decoder's best guess comes out
// as volatile events (at most once per `partialInterval` of audio); when speech stops the
// utterance's final result follows, timed by its first and last real word. Events reach the
// owner thread in order. One listening session each; not restarted. Destroying it lets the
// worker go after the block it decodes, without waiting for a decoder that does not return.
class SpeechTranscriber : public Transcriber {
public:
    using DecoderFactory = std::function<std::unique_ptr<SpeechDecoder>()>;

    static constexpr double defaultMaxQueuedSeconds = 30;

    struct Options {
        QString modelDirectory;
        // Seconds of audio between two looks at the decoder's partial result.
        double partialInterval = 0.3;
        // PocketSphinx on `modelDirectory` when empty.
        DecoderFactory makeDecoder;
        // Audio waiting for the decoder past this many seconds is dropped, oldest first.
        double maxQueuedSeconds = defaultMaxQueuedSeconds;
    };

    static Options defaultOptions();

    explicit SpeechTranscriber(AudioCapture& capture, Options options = defaultOptions());
    ~SpeechTranscriber() override;
    SpeechTranscriber(const SpeechTranscriber&) = delete;
    SpeechTranscriber& operator=(const SpeechTranscriber&) = delete;

    // Whether the model files are present.
    bool isAvailable() const;

    // Throws `TembrelError::speechUnavailable` when the model is missing or does not load.
    // Registers the capture consumer, so it must finish before the capture starts.
    QCoro::Task<TranscriptStream> start() override;
    // Ends the input and the open utterance, waits for the last events; the stream then ends.
    QCoro::Task<void> stop() override;

    std::exception_ptr failure() const override;

private:
    struct Feed;
    class Relay;

    static void run(std::shared_ptr<Feed> feed, std::shared_ptr<Relay> relay,
                    std::shared_ptr<SpeechDecoder> decoder, double partialInterval);

    AudioCapture& m_capture;
    Options m_options;
    // Shared with the worker, which may outlive the transcriber for the block it decodes.
    std::shared_ptr<Feed> m_feed;
    // Lives on the owner thread: the events, the end of the stream and the failure go there.
    std::shared_ptr<Relay> m_relay;
    std::thread m_worker;
    bool m_started = false;
};

} // namespace quorb::lecture
