#include "AudioCapture.h"

#include "AudioCaptureError.h"
#include "AwaitSignal.h"
#include "LectureEngine.h"
#include "Logging.h"
#include "ThreadBound.h"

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

// Skips the libraries' own teardown at exit while an opening is stuck in one of them: a library
// that frees what a stuck thread still waits on can abort the exit.
void exitPastStuckOpenings(int status, void*);

// Openings that did not finish in time and still run: a sound server that does not answer holds
// them (an input may bound its own wait, or not). While one is held and the server has not
// answered since, a start fails at once rather than add another held thread; a watch on a
// thread of its own asks the server (on a connection of its own) until it answers.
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

struct AudioCapture::Timeline {
    mutable std::mutex mutex;
    // Milliseconds since the epoch when the first block's audio began.
    qint64 firstAudio = noAudioYet;
    // Seconds of audio handed to the consumers since then, silence for gaps included.
    double delivered = 0;
    // When the current input last handed a block on.
    std::optional<std::chrono::steady_clock::time_point> lastBlock;
};

// On the thread that made the capture: a loss reported on an input's thread arrives here.
class AudioCapture::LostRelay : public QObject {
public:
    std::function<void(const QString&)> onLost;
    // Which input's loss counts: that of the latest one.
    int generation = 0;
};

AudioCapture::AudioCapture(std::shared_ptr<AudioInput> input)
    : m_startedAt(QDateTime::currentDateTime())
    , m_timeline(std::make_shared<Timeline>())
    , m_lost(makeThreadBound(new LostRelay)) {
    if (input) {
        m_input = std::move(input);
    } else {
        m_makeInput = [] { return std::shared_ptr<AudioInput>(microphone()); };
        m_input = m_makeInput();
    }
}

AudioCapture::AudioCapture(InputFactory makeInput)
    : m_makeInput(std::move(makeInput))
    , m_startedAt(QDateTime::currentDateTime())
    , m_timeline(std::make_shared<Timeline>())
    , m_lost(makeThreadBound(new LostRelay)) {
    if (m_makeInput)
        m_input = m_makeInput();
    if (!m_input)
        m_input = std::make_shared<NoAudioInput>();
}

AudioCapture::~AudioCapture() {
    stop();
}

void AudioCapture::addConsumer(Consumer consumer) {
    m_consumers.push_back(std::move(consumer));
}

void AudioCapture::setOnLost(std::function<void(const QString& why)> lost) {
    m_lost->onLost = std::move(lost);
}

void AudioCapture::watchLoss() {
    const int generation = ++m_lost->generation;
    m_input->setOnLost([weak = std::weak_ptr<LostRelay>(m_lost), generation](const QString& why) {
        const std::shared_ptr<LostRelay> relay = weak.lock();
        if (!relay)
            return;
        QMetaObject::invokeMethod(
            relay.get(),
            [relay = relay.get(), generation, why] {
                if (relay->generation == generation && relay->onLost)
                    relay->onLost(why);
            },
            Qt::QueuedConnection);
    });
}

AudioInput::Sink AudioCapture::sink(std::shared_ptr<const std::vector<Consumer>> consumers,
                                    std::shared_ptr<std::atomic<bool>> deliver,
                                    std::shared_ptr<Timeline> timeline, bool fillGap) {
    return [consumers = std::move(consumers), deliver = std::move(deliver),
            timeline = std::move(timeline), fillGap](const AudioBuffer& buffer) mutable {
        if (!deliver->load())
            return;
        const double rate = buffer.format.sampleRate;
        const double seconds = rate > 0 ? double(buffer.frameLength()) / rate : 0;
        double gap = 0;
        if (rate > 0) {
            const double began = double(QDateTime::currentMSecsSinceEpoch()) - seconds * 1000;
            std::lock_guard lock(timeline->mutex);
            timeline->lastBlock = std::chrono::steady_clock::now();
            if (timeline->firstAudio == noAudioYet) {
                timeline->firstAudio = qRound64(began);
            } else if (fillGap) {
                const double expected = double(timeline->firstAudio) + timeline->delivered * 1000;
                gap = std::min((began - expected) / 1000, longestFill);
                if (gap < shortestGap)
                    gap = 0;
            }
            timeline->delivered += gap + seconds;
            fillGap = false;
        }
        if (gap > 0) {
            // Silence for the time no input was heard, in blocks of the usual size.
            qint64 frames = qRound64(gap * rate);
            const int frameBytes = buffer.format.bytesPerFrame();
            AudioBuffer silence{
                buffer.format,
                QByteArray(qsizetype(std::min<qint64>(frames, blockFrames)) * frameBytes, '\0')};
            while (frames > 0) {
                const qint64 part = std::min<qint64>(frames, blockFrames);
                if (part < blockFrames)
                    silence.data.truncate(qsizetype(part) * frameBytes);
                for (const auto& consumer : *consumers)
                    consumer(silence);
                frames -= part;
            }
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
    m_runConsumers = std::make_shared<const std::vector<Consumer>>(m_consumers);
    watchLoss();
    m_deliver = std::make_shared<std::atomic<bool>>(true);
    m_input->start(blockFrames, sink(m_runConsumers, m_deliver, m_timeline, false));
    m_startedAt = QDateTime::currentDateTime();
    m_running = true;
}

QCoro::Task<void> AudioCapture::startAsync(double timeout) {
    if (m_running)
        co_return;
    if (!m_input->format().isValid())
        throw AudioCaptureError::noInput();
    m_runConsumers = std::make_shared<const std::vector<Consumer>>(m_consumers);
    co_await open(timeout, false);
    m_startedAt = QDateTime::currentDateTime();
}

QCoro::Task<void> AudioCapture::reopen(double timeout) {
    if (!m_runConsumers || !m_makeInput)
        throw AudioCaptureError::noInput();
    if (m_running) {
        m_input->stop();
        m_running = false;
    }
    // A late word from the input let go is not this one's.
    ++m_lost->generation;
    {
        // The new input has delivered nothing yet: nothing says how long it has been silent.
        std::lock_guard lock(m_timeline->mutex);
        m_timeline->lastBlock.reset();
    }
    m_input = m_makeInput();
    if (!m_input)
        m_input = std::make_shared<NoAudioInput>();
    if (!m_input->format().isValid())
        throw AudioCaptureError::noInput();
    co_await open(timeout, true);
}

QCoro::Task<void> AudioCapture::open(double timeout, bool fillGap) {
    if (StuckOpenings::shared().refuse())
        throw AudioCaptureError::timedOut();
    const std::shared_ptr<AudioInput> input = m_input;
    auto deliver = std::make_shared<std::atomic<bool>>(true);
    m_deliver = deliver;
    auto opening = std::make_shared<Opening>();
    watchLoss();

    QPromise<void> promise;
    QFutureWatcher<void> watcher;
    watcher.setFuture(promise.future());
    promise.start();
    m_opening = true;
    // Detached: a sound server that never answers keeps this thread, never the application's
    // exit.
    std::thread([input, blockSink = sink(m_runConsumers, deliver, m_timeline, fillGap), opening,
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
    // The capture was stopped, or has gone, meanwhile: nothing of it may be touched then.
    const bool stopped = !deliver->load();
    if (!stopped)
        m_opening = false;
    std::exception_ptr error;
    {
        std::lock_guard lock(opening->mutex);
        if (!opening->done) {
            opening->abandoned = true;
            deliver->store(false);
            StuckOpenings::shared().add(input);
            if (stopped)
                throw Cancelled();
            throw AudioCaptureError::timedOut();
        }
        error = opening->error;
    }
    if (error)
        std::rethrow_exception(error);
    if (stopped) {
        // Opened for nothing.
        input->stop();
        throw Cancelled();
    }
    m_running = true;
}

QDateTime AudioCapture::startedAt() const {
    std::lock_guard lock(m_timeline->mutex);
    return m_timeline->firstAudio == noAudioYet
               ? m_startedAt
               : QDateTime::fromMSecsSinceEpoch(m_timeline->firstAudio);
}

std::optional<double> AudioCapture::silentFor() const {
    std::lock_guard lock(m_timeline->mutex);
    if (!m_timeline->lastBlock)
        return std::nullopt;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - *m_timeline->lastBlock)
        .count();
}

std::optional<QDateTime> AudioCapture::heardUntil() const {
    std::lock_guard lock(m_timeline->mutex);
    if (m_timeline->firstAudio == noAudioYet)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(m_timeline->firstAudio +
                                          qRound64(m_timeline->delivered * 1000));
}

void AudioCapture::stop() {
    // An opening is ended at once: its thread then finds the capture stopped.
    if (m_running || m_opening) {
        m_input->stop();
        m_running = false;
        m_opening = false;
    }
    if (m_deliver)
        m_deliver->store(false);
    // Nothing more the stopped input says is news.
    ++m_lost->generation;
    m_consumers.clear();
}

} // namespace quorb::lecture
