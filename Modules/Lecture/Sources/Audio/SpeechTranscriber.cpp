#include "SpeechTranscriber.h"

#include "DiagnosticLog.h"
#include "LectureEngine.h"
#include "Logging.h"
#include "PCMConverter.h"
#include "SpeechModel.h"
#include "TembrelError.h"
#include "ThreadBound.h"

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <chrono>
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
    // The worker has left its loop and touches nothing more but its own references.
    bool workerFinished = false;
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

// On the owner thread: what the worker reports arrives here, also after the transcriber went.
class SpeechTranscriber::Relay : public QObject {
    Q_OBJECT
public:
    ~Relay() override {
        // A reader never waits for a stream whose producer is gone.
        writer.finish();
    }

    StreamWriter<TranscriptEvent> writer;
    bool workerDone = false;
    std::exception_ptr failure;

    void post(std::function<void()> action) {
        QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection);
    }

Q_SIGNALS:
    void ended();
};

namespace {
struct LoadedDecoder {
    std::shared_ptr<SpeechDecoder> decoder;
    QString error;
};

// Where the decoder's clock falls behind the capture's because queued audio was dropped: from
// each decoder time on, the audio was heard that many seconds later. Audio before a drop keeps
// its own offset, so an utterance that straddles a drop starts where it was heard.
class DropOffsets {
public:
    void add(double decoderTime, double skipped) { m_breaks.push_back({decoderTime, skipped}); }
    // The capture time of the audio that begins at decoder time `t`.
    double start(double t) const { return t + offsetAt(t, false); }
    // The capture time of the audio that ends at decoder time `t`.
    double end(double t) const { return t + offsetAt(t, true); }
    // An utterance ended at `t`: only the offset in force there is needed from now on.
    void forgetBefore(double t) {
        auto keep = m_breaks.begin();
        for (auto it = m_breaks.begin(); it != m_breaks.end() && it->first < t; ++it)
            keep = it;
        if (keep != m_breaks.begin() && keep != m_breaks.end())
            m_breaks.erase(m_breaks.begin(), keep);
    }

private:
    double offsetAt(double t, bool endOfStretch) const {
        double offset = 0;
        for (const auto& [time, skipped] : m_breaks) {
            if (endOfStretch ? time >= t : time > t)
                break;
            offset = skipped;
        }
        return offset;
    }

    std::vector<std::pair<double, double>> m_breaks;
};

// How long destroying a transcriber waits for a worker that was told to stop.
constexpr auto workerLetGo = std::chrono::milliseconds(500);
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
    // The worker may drop the last reference on its own thread.
    , m_relay(makeThreadBound(new Relay)) {}

SpeechTranscriber::~SpeechTranscriber() {
    bool finished = true;
    {
        std::unique_lock lock(m_feed->mutex);
        m_feed->abandoned = true;
        m_feed->closed = true;
        m_feed->wake.notify_all();
        // The worker ends after the block it decodes; one stuck in the decoder is let go.
        if (m_worker.joinable())
            finished =
                m_feed->wake.wait_for(lock, workerLetGo, [this] { return m_feed->workerFinished; });
    }
    if (!m_worker.joinable())
        return;
    if (finished) {
        m_worker.join();
    } else {
        qCWarning(sessionLog, "transcriber: the decoder did not return; its worker is let go");
        m_worker.detach();
    }
}

bool SpeechTranscriber::isAvailable() const {
    return SpeechModel::isInstalled(m_options.modelDirectory);
}

std::exception_ptr SpeechTranscriber::failure() const {
    return m_relay->failure;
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
    // Outlives this transcriber, which may go while the model loads.
    const std::shared_ptr<Feed> feed = m_feed;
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
    bool abandoned = false;
    {
        std::lock_guard lock(feed->mutex);
        abandoned = feed->abandoned;
    }
    if (abandoned)
        throw TembrelError::speechUnavailable(QStringLiteral("the transcriber went away"));
    if (!loaded.decoder)
        throw TembrelError::speechUnavailable(loaded.error);

    auto [stream, writer] = TranscriptStream::create();
    m_relay->writer = writer;
    m_worker = std::thread(&SpeechTranscriber::run, m_feed, m_relay, loaded.decoder,
                           m_options.partialInterval);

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

void SpeechTranscriber::run(std::shared_ptr<Feed> feed, std::shared_ptr<Relay> relay,
                            std::shared_ptr<SpeechDecoder> decoder, double partialInterval) {
    Relay* const outlet = relay.get();
    DropOffsets offsets;
    double reportedSkip = 0;
    const auto emitEvent = [outlet, &offsets](const SpeechHypothesis& hypothesis, bool isFinal) {
        const QString text = hypothesis.text.trimmed();
        if (isFinal && hypothesis.audioEnd)
            offsets.forgetBefore(*hypothesis.audioEnd);
        if (text.isEmpty())
            return;
        std::optional<double> start = hypothesis.audioStart;
        std::optional<double> end = hypothesis.audioEnd;
        if (!start || !end || *start > *end) {
            start.reset();
            end.reset();
        } else {
            start = offsets.start(*start);
            end = std::max(*start, offsets.end(*end));
        }
        outlet->post([outlet, text, isFinal, start, end] {
            outlet->writer.yield(
                TranscriptEvent(text, isFinal, QDateTime::currentDateTime(), start, end));
        });
    };

    std::exception_ptr error;
    try {
        double fed = 0;
        double skipped = 0;
        double lastPartialAt = -std::numeric_limits<double>::infinity();
        QString lastPartial;
        bool speaking = false;
        for (;;) {
            std::vector<std::int16_t> block;
            {
                std::unique_lock lock(feed->mutex);
                feed->wake.wait(lock, [&feed] { return !feed->blocks.empty() || feed->closed; });
                if (feed->blocks.empty() || feed->abandoned)
                    break;
                block = std::move(feed->blocks.front());
                feed->blocks.pop_front();
                feed->queuedSamples -= block.size();
                const double nowSkipped = double(feed->droppedSamples) / SpeechDecoder::sampleRate;
                if (nowSkipped > skipped) {
                    // This block was heard after the audio that was dropped.
                    skipped = nowSkipped;
                    offsets.add(fed, skipped);
                }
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
                if (fed - lastPartialAt >= partialInterval) {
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
        // Stopping in the middle of an utterance still gives its final result, unless the
        // transcriber went away.
        bool abandoned = false;
        {
            std::lock_guard lock(feed->mutex);
            abandoned = feed->abandoned;
        }
        if (speaking && !abandoned)
            emitEvent(decoder->endUtterance(), true);
    } catch (...) {
        error = std::current_exception();
        feed->close();
    }
    outlet->post([outlet, error] {
        outlet->workerDone = true;
        // The cause is in place before a reader sees the stream end.
        if (error)
            outlet->failure = error;
        outlet->writer.finish();
        Q_EMIT outlet->ended();
    });
    // The decoder goes here, on this thread, before the worker says it has finished.
    decoder.reset();
    relay.reset();
    {
        std::lock_guard lock(feed->mutex);
        feed->workerFinished = true;
    }
    feed->wake.notify_all();
}

QCoro::Task<void> SpeechTranscriber::stop() {
    m_feed->close();
    if (!m_worker.joinable())
        co_return;
    // Both outlive this transcriber, which may go while its caller waits.
    const std::shared_ptr<Relay> relay = m_relay;
    const std::shared_ptr<Feed> feed = m_feed;
    if (!relay->workerDone)
        co_await qCoro(relay.get(), &Relay::ended);
    {
        std::lock_guard lock(feed->mutex);
        if (feed->abandoned)
            co_return;
    }
    if (m_worker.joinable())
        m_worker.join();
}

} // namespace quorb::lecture

#include "SpeechTranscriber.moc"
