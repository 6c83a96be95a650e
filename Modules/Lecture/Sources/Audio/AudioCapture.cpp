#include "AudioCapture.h"

#include "AudioCaptureError.h"
#include "AwaitSignal.h"
#include "LectureEngine.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <mutex>
#include <thread>

namespace quorb::lecture {

namespace {
constexpr qint64 noAudioYet = std::numeric_limits<qint64>::min();

// Stands for the microphone when the engine cannot be loaded: no usable input.
class NoAudioInput final : public AudioInput {
public:
    AudioFormat format() const override { return {}; }
    void start(qsizetype, Sink) override {}
    void stop() override {}
};

std::unique_ptr<AudioInput> microphone() {
    if (const LectureEngine* engine = LectureEngine::shared())
        return engine->makeMicrophone();
    return std::make_unique<NoAudioInput>();
}

// One opening of an input on a thread of its own, shared by that thread and the waiting caller.
struct Opening {
    std::mutex mutex;
    bool done = false;
    bool abandoned = false;
    std::exception_ptr error;
};
} // namespace

AudioCapture::AudioCapture(std::shared_ptr<AudioInput> input)
    : m_input(input ? std::move(input) : microphone())
    , m_startedAt(QDateTime::currentDateTime()) {}

AudioCapture::~AudioCapture() {
    stop();
}

void AudioCapture::addConsumer(Consumer consumer) {
    m_consumers.push_back(std::move(consumer));
}

AudioInput::Sink AudioCapture::sink(std::shared_ptr<const std::vector<Consumer>> consumers,
                                    std::shared_ptr<std::atomic<bool>> deliver,
                                    std::shared_ptr<std::atomic<qint64>> firstAudio) {
    return [consumers = std::move(consumers), deliver = std::move(deliver),
            first = std::move(firstAudio)](const AudioBuffer& buffer) {
        if (!deliver->load())
            return;
        if (first->load() == noAudioYet && buffer.format.sampleRate > 0) {
            const qint64 length =
                qRound64(double(buffer.frameLength()) * 1000 / buffer.format.sampleRate);
            first->store(QDateTime::currentMSecsSinceEpoch() - length);
        }
        for (const auto& consumer : *consumers)
            consumer(buffer);
    };
}

void AudioCapture::start() {
    if (m_running)
        return;
    if (!m_input->format().isValid())
        throw AudioCaptureError::noInput();
    // The running input works on this copy, so the list itself needs no lock.
    auto consumers = std::make_shared<const std::vector<Consumer>>(m_consumers);
    m_firstAudio = std::make_shared<std::atomic<qint64>>(noAudioYet);
    m_input->start(blockFrames,
                   sink(consumers, std::make_shared<std::atomic<bool>>(true), m_firstAudio));
    m_startedAt = QDateTime::currentDateTime();
    m_running = true;
}

QCoro::Task<void> AudioCapture::startAsync(double timeout) {
    if (m_running)
        co_return;
    if (!m_input->format().isValid())
        throw AudioCaptureError::noInput();
    auto consumers = std::make_shared<const std::vector<Consumer>>(m_consumers);
    auto deliver = std::make_shared<std::atomic<bool>>(true);
    auto opening = std::make_shared<Opening>();
    m_firstAudio = std::make_shared<std::atomic<qint64>>(noAudioYet);

    QPromise<void> promise;
    QFutureWatcher<void> watcher;
    watcher.setFuture(promise.future());
    promise.start();
    // Detached: a sound server that never answers keeps this thread, never the application's
    // exit.
    std::thread([input = m_input, blockSink = sink(consumers, deliver, m_firstAudio), opening,
                 promise = std::move(promise)]() mutable {
        std::exception_ptr error;
        try {
            input->start(blockFrames, std::move(blockSink));
        } catch (...) {
            error = std::current_exception();
        }
        bool stopNow = false;
        {
            std::lock_guard lock(opening->mutex);
            opening->done = true;
            opening->error = error;
            stopNow = opening->abandoned && !error;
        }
        // Whoever waited has given up: the input opened too late and is closed again here.
        if (stopNow)
            input->stop();
        promise.finish();
    }).detach();

    const CancelToken expired;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, expired.notifier(),
                     [expired] { expired.cancel(); });
    deadline.start(std::max(0, int(timeout * 1000)));
    try {
        if (!watcher.isFinished())
            co_await awaitSignal(&watcher, &QFutureWatcher<void>::finished, expired);
    } catch (const Cancelled&) {
    }
    std::exception_ptr error;
    {
        std::lock_guard lock(opening->mutex);
        if (!opening->done) {
            opening->abandoned = true;
            deliver->store(false);
            throw AudioCaptureError::timedOut();
        }
        error = opening->error;
    }
    if (error)
        std::rethrow_exception(error);
    m_startedAt = QDateTime::currentDateTime();
    m_running = true;
}

QDateTime AudioCapture::startedAt() const {
    const qint64 first = m_firstAudio ? m_firstAudio->load() : noAudioYet;
    return first == noAudioYet ? m_startedAt : QDateTime::fromMSecsSinceEpoch(first);
}

void AudioCapture::stop() {
    if (m_running) {
        m_input->stop();
        m_running = false;
    }
    m_consumers.clear();
}

} // namespace quorb::lecture
