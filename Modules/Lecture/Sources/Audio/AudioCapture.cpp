#include "AudioCapture.h"

#include "AudioCaptureError.h"
#include "AwaitSignal.h"
#include "LectureEngine.h"
#include "Logging.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>

#include <unistd.h>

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

// Skips the libraries' own teardown at exit while an opening is stuck in one of them: the sound
// server's client library aborts when it frees the lock a stuck thread still waits on.
void exitPastStuckOpenings(int status, void*);

// Openings that did not finish in time and still run: a sound server that does not answer holds
// them inside its client library, which serves the whole process. While one is held and the
// server has not answered since, a start fails at once rather than add another held thread; a
// watch on a thread of its own asks the server (on a connection of its own) until it answers.
class StuckOpenings {
public:
    static StuckOpenings& shared() {
        // Never destroyed: its watch may still run while the process ends.
        static auto* openings = new StuckOpenings;
        return *openings;
    }

    // A start gave up on an opening of `input`, which goes on.
    void add(std::shared_ptr<AudioInput> input) {
        std::lock_guard lock(m_mutex);
        // Held although the server answered: what holds it is not the server, and waiting for
        // the server to answer would only add held threads.
        if (m_stuck > 0 && m_answered)
            m_heldWhileAnswering = true;
        ++m_stuck;
        m_answered = false;
        m_probe = std::move(input);
        if (!m_exitGuarded) {
            m_exitGuarded = true;
            ::on_exit(&exitPastStuckOpenings, nullptr);
        }
        if (!m_watching) {
            m_watching = true;
            std::thread([this] { watch(); }).detach();
        }
    }

    // An opening given up on has ended.
    void remove() {
        std::lock_guard lock(m_mutex);
        if (--m_stuck > 0)
            return;
        m_heldWhileAnswering = false;
        m_probe.reset();
        m_wake.notify_all();
    }

    bool any() const {
        std::lock_guard lock(m_mutex);
        return m_stuck > 0;
    }

    // A new opening would only be held too.
    bool refuse() const {
        std::lock_guard lock(m_mutex);
        return m_stuck > 0 && (!m_answered || m_heldWhileAnswering);
    }

private:
    void watch() {
        std::unique_lock lock(m_mutex);
        while (m_stuck > 0 && !m_answered) {
            const std::shared_ptr<AudioInput> probe = m_probe;
            lock.unlock();
            const bool answers = probe->answers(1.0);
            lock.lock();
            if (answers) {
                m_answered = true;
                qCInfo(sessionLog, "microphone: the sound server answers again");
                break;
            }
            m_wake.wait_for(lock, std::chrono::milliseconds(500));
        }
        m_watching = false;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_stuck = 0;
    bool m_answered = false;
    bool m_watching = false;
    bool m_heldWhileAnswering = false;
    bool m_exitGuarded = false;
    // An input whose server is asked; let go once no opening is held.
    std::shared_ptr<AudioInput> m_probe;
};

void exitPastStuckOpenings(int status, void*) {
    if (!StuckOpenings::shared().any())
        return;
    std::fflush(nullptr);
    ::_exit(status);
}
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
    if (StuckOpenings::shared().refuse())
        throw AudioCaptureError::timedOut();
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
        bool abandoned = false;
        {
            std::lock_guard lock(opening->mutex);
            opening->done = true;
            opening->error = error;
            abandoned = opening->abandoned;
        }
        // Whoever waited has given up: the input opened too late and is closed again here.
        if (abandoned) {
            if (!error)
                input->stop();
            StuckOpenings::shared().remove();
        }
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
            StuckOpenings::shared().add(m_input);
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
