#include "SpeechTranscriber.h"

#include "DiagnosticLog.h"
#include "LectureEngine.h"
#include "Logging.h"
#include "PCMConverter.h"
#include "SpeechModel.h"
#include "TembrelError.h"

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <vector>

namespace quorb::lecture {

// The queue between the capture thread and the decoder's worker.
struct SpeechTranscriber::Feed {
    explicit Feed(double maxSeconds)
        : maxSamples(std::size_t(std::max(0.0, maxSeconds) * SpeechDecoder::sampleRate)) {}

    const std::size_t maxSamples;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::vector<std::int16_t>> blocks;
    std::size_t queuedSamples = 0;
    // Samples dropped from the front of the queue since the start.
    std::size_t droppedSamples = 0;
    // No more audio is taken: stop() began, or the decoder failed.
    bool closed = false;
    // The transcriber is going away: queued audio is not decoded.
    bool abandoned = false;
    // Used on the capture thread only.
    PCMConverter converter{
        {double(SpeechDecoder::sampleRate), 1, AudioFormat::SampleFormat::int16}};

    void close() {
        {
            std::lock_guard lock(mutex);
            closed = true;
        }
        wake.notify_all();
    }
};

class SpeechTranscriber::Relay : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void workerDone();
};

namespace {
struct LoadedDecoder {
    std::shared_ptr<SpeechDecoder> decoder;
    QString error;
};
} // namespace

SpeechTranscriber::Options SpeechTranscriber::defaultOptions() {
    Options options;
    options.modelDirectory = SpeechModel::defaultDirectory();
    return options;
}

SpeechTranscriber::SpeechTranscriber(AudioCapture& capture, Options options)
    : m_capture(capture)
    , m_options(std::move(options))
    , m_feed(std::make_shared<Feed>(m_options.maxQueuedSeconds))
    , m_relay(std::make_unique<Relay>()) {}

SpeechTranscriber::~SpeechTranscriber() {
    {
        std::lock_guard lock(m_feed->mutex);
        m_feed->abandoned = true;
    }
    m_feed->close();
    if (m_worker.joinable())
        m_worker.join();
}

bool SpeechTranscriber::isAvailable() const {
    return SpeechModel::isInstalled(m_options.modelDirectory);
}

QCoro::Task<TranscriptStream> SpeechTranscriber::start() {
    if (m_started)
        throw TembrelError::speechUnavailable(QStringLiteral("already started"));
    if (!isAvailable())
        throw TembrelError::speechUnavailable(QStringLiteral("not supported on this computer"));
    m_started = true;

    // Loading the model takes a moment: off the owner thread.
    DecoderFactory factory = m_options.makeDecoder;
    if (!factory) {
        factory = [dir = m_options.modelDirectory]() -> std::unique_ptr<SpeechDecoder> {
            return LectureEngine::required().makeDecoder(dir);
        };
    }
    QPointer<QObject> guard = m_relay.get();
    QFuture<LoadedDecoder> loading = QtConcurrent::run([factory] {
        LoadedDecoder loaded;
        try {
            loaded.decoder = factory();
        } catch (const std::exception& e) {
            loaded.error = QString::fromUtf8(e.what());
        } catch (...) {
            loaded.error = QStringLiteral("the speech model could not be loaded");
        }
        return loaded;
    });
    LoadedDecoder loaded = co_await loading;
    if (!guard)
        throw TembrelError::speechUnavailable(QStringLiteral("the transcriber went away"));
    if (!loaded.decoder)
        throw TembrelError::speechUnavailable(loaded.error);

    auto [stream, writer] = TranscriptStream::create();
    m_writer = writer;
    m_worker = std::thread([this, decoder = loaded.decoder] { run(decoder); });

    std::weak_ptr<Feed> weakFeed = m_feed;
    m_capture.addConsumer([weakFeed](const AudioBuffer& buffer) {
        const auto feed = weakFeed.lock();
        if (!feed)
            return;
        {
            std::lock_guard lock(feed->mutex);
            if (feed->closed)
                return;
        }
        const auto converted = feed->converter.convert(buffer);
        if (!converted)
            return;
        std::vector<std::int16_t> samples(static_cast<size_t>(converted->frameLength()));
        std::memcpy(samples.data(), converted->data.constData(),
                    samples.size() * sizeof(std::int16_t));
        {
            std::lock_guard lock(feed->mutex);
            if (feed->closed)
                return;
            feed->queuedSamples += samples.size();
            feed->blocks.push_back(std::move(samples));
            // Decoding fell behind: the oldest audio goes, so memory and the wait at stop stay
            // bounded. The worker reports it.
            while (feed->queuedSamples > feed->maxSamples && feed->blocks.size() > 1) {
                feed->queuedSamples -= feed->blocks.front().size();
                feed->droppedSamples += feed->blocks.front().size();
                feed->blocks.pop_front();
            }
        }
        feed->wake.notify_one();
    });
    co_return std::move(stream);
}

void SpeechTranscriber::post(std::function<void()> action) {
    QMetaObject::invokeMethod(m_relay.get(), std::move(action), Qt::QueuedConnection);
}

void SpeechTranscriber::run(std::shared_ptr<SpeechDecoder> decoder) {
    // Seconds of captured audio the decoder never saw: its times lag the capture's by that much.
    double skipped = 0;
    double reportedSkip = 0;
    const auto emitEvent = [this, &skipped](const SpeechHypothesis& hypothesis, bool isFinal) {
        const QString text = hypothesis.text.trimmed();
        if (text.isEmpty())
            return;
        std::optional<double> start = hypothesis.audioStart;
        std::optional<double> end = hypothesis.audioEnd;
        if (!start || !end || *start > *end) {
            start.reset();
            end.reset();
        } else {
            *start += skipped;
            *end += skipped;
        }
        post([this, text, isFinal, start, end] {
            m_writer.yield(
                TranscriptEvent(text, isFinal, QDateTime::currentDateTime(), start, end));
        });
    };

    std::exception_ptr error;
    try {
        double fed = 0;
        double lastPartialAt = -std::numeric_limits<double>::infinity();
        QString lastPartial;
        bool speaking = false;
        for (;;) {
            std::vector<std::int16_t> block;
            {
                std::unique_lock lock(m_feed->mutex);
                m_feed->wake.wait(lock,
                                  [this] { return !m_feed->blocks.empty() || m_feed->closed; });
                if (m_feed->blocks.empty() || m_feed->abandoned)
                    break;
                block = std::move(m_feed->blocks.front());
                m_feed->blocks.pop_front();
                m_feed->queuedSamples -= block.size();
                skipped = double(m_feed->droppedSamples) / SpeechDecoder::sampleRate;
            }
            // One line when dropping begins, then one per further 10 s dropped.
            if (skipped > reportedSkip && (reportedSkip == 0 || skipped - reportedSkip >= 10)) {
                const QString line =
                    QStringLiteral("transcriber: decoding fell behind, dropped the oldest "
                                   "audio (%1 s so far)")
                        .arg(skipped, 0, 'f', 1);
                qCWarning(sessionLog, "%s", qPrintable(line));
                DiagnosticLog::append(line, DiagnosticLog::latencyLog);
                reportedSkip = skipped;
            }
            decoder->process(block.data(), block.size());
            fed += double(block.size()) / SpeechDecoder::sampleRate;
            if (decoder->inSpeech()) {
                speaking = true;
                if (fed - lastPartialAt >= m_options.partialInterval) {
                    lastPartialAt = fed;
                    const SpeechHypothesis guess = decoder->partial();
                    if (guess.text.trimmed() != lastPartial) {
                        lastPartial = guess.text.trimmed();
                        emitEvent(guess, false);
                    }
                }
            } else if (speaking) {
                speaking = false;
                lastPartial.clear();
                emitEvent(decoder->endUtterance(), true);
            }
        }
        // Stopping in the middle of an utterance still gives its final result.
        if (speaking)
            emitEvent(decoder->endUtterance(), true);
    } catch (...) {
        error = std::current_exception();
        m_feed->close();
    }
    post([this, error] {
        m_workerDone = true;
        // The cause is in place before a reader sees the stream end.
        if (error)
            m_failure = error;
        m_writer.finish();
        Q_EMIT m_relay->workerDone();
    });
}

QCoro::Task<void> SpeechTranscriber::stop() {
    m_feed->close();
    if (!m_worker.joinable())
        co_return;
    QPointer<Relay> guard = m_relay.get();
    if (!m_workerDone)
        co_await qCoro(m_relay.get(), &Relay::workerDone);
    if (!guard)
        co_return;
    if (m_worker.joinable())
        m_worker.join();
}

} // namespace quorb::lecture

#include "SpeechTranscriber.moc"
