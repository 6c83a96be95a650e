/*
 * Runs a lecture from opening the microphone to the finished transcript, and takes questions the
 * user asks directly. A start builds the engines, capture and transcriber, then a loop hands
 * transcript events to the session until the stream ends. A stop drains that loop and the
 * diarizer, settles labels and profiles, writes the summary and transcript, and shuts the engines
 * down. Both are coroutines that other calls can overtake, so they look again at a weak session
 * pointer after waiting, and a start also compares its generation number before it goes on.
 */
#include "LectureSession.h"

#include "AppSettings.h"
#include "AwaitSignal.h"
#include "GrantedMicrophonePermission.h"
#include "Logging.h"
#include "Questions/Prompts.h"
#include "SessionLanes.h"
#include "SpeechTranscriber.h"
#include "UserCharacters.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace quorb::lecture {

namespace {

const QString generalName = QStringLiteral("General");

// Rethrows to find the type, so `error` must not be null. Anything but a TembrelError gives an
// empty optional.
std::optional<TembrelError> tembrelError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TembrelError& e) {
        return e;
    } catch (...) {
        return std::nullopt;
    }
}

// Used when no feed is supplied, so the session can call its feed without testing for null.
class SilentFeed : public SessionFeed {
public:
    void reset(const QString&) override {}
    void setClassName(const QString&) override {}
    void append(int, const QDateTime&, const QString&, bool, const QString&) override {}
    QString note(int) const override { return {}; }
    void setNote(const QString&, int) override {}
    void setSpeaker(const SpeakerLabel&, int) override {}
    void setNotice(const QString&) override {}
    void setListening(bool) override {}
    void setAsking(bool) override {}
    void setCanLabel(bool) override {}
    void setLivePartial(const QString&) override {}
    void setLiveLastHeardAt(const QDateTime&) override {}
};

// Lanes for a session built without any: every job is dropped.
class NoLanes : public QuestionLanes {
public:
    void sendFast(DetectionJob) override {}
    void handle(const RequestThrottle::Decision&) override {}
    void forceAnswer(int) override {}
    void flush() override {}
    bool isIdle() const override { return true; }
    bool isAsking() const override { return false; }
    void dropWaiting() override {}
    void reset() override {}
};

QString defaultEngineLine() {
    const AnswerEngine engine = AppSettings::engine();
    return QStringLiteral("Engine: ") + AnswerEngines::displayName(engine) +
           QStringLiteral(", model ") + AppSettings::model(engine);
}

// A task cannot carry an exception_ptr as its value.
struct WarmUpResult {
    std::exception_ptr error;
};

// Both engines warm up at once; the routine engine's failure counts first.
QCoro::Task<WarmUpResult> warmUpEngines(std::shared_ptr<Answerer> routine,
                                        std::shared_ptr<Answerer> fast) {
    const QString system = Prompts::detectionSystem();
    // QCoro tasks begin to run when they are created, so making both before the first await lets
    // the warm-ups overlap.
    auto routineTask = routine->warmUp(system);
    auto fastTask = fast->warmUp(system);
    std::exception_ptr routineError;
    std::exception_ptr fastError;
    // Each await has its own try: a failing routine engine must not keep the fast one from being
    // waited for.
    try {
        co_await routineTask;
    } catch (...) {
        routineError = std::current_exception();
    }
    try {
        co_await fastTask;
    } catch (...) {
        fastError = std::current_exception();
    }
    co_return WarmUpResult{routineError ? routineError : fastError};
}

// Takes the engine by value, which keeps it alive until the shutdown ends even when the caller
// does not await. Errors are swallowed, so callers need no handler.
QCoro::Task<void> shutDown(std::shared_ptr<Answerer> engine) {
    try {
        co_await engine->shutdown();
    } catch (...) {
    }
}

// A token that is cancelled `seconds` from now.
CancelToken expiresIn(double seconds) {
    const CancelToken token;
    // Negative times count as zero, and fractions are kept to the millisecond: 1.5 becomes 1500
    // ms, -2 becomes 0.
    QTimer::singleShot(std::chrono::milliseconds(qRound64(std::max(0.0, seconds) * 1000)),
                       token.notifier(), [token] { token.cancel(); });
    return token;
}

// Runs `task` to its end on its own, then calls `ended`.
QCoro::Task<void> runToEnd(QCoro::Task<void> task, std::function<void()> ended) {
    try {
        co_await std::move(task);
    } catch (...) {
    }
    // Reached after success and failure alike, so a waiter is woken even when the task throws.
    ended();
}

// Waits for `task` until `deadline` fires; true when it ended first. A task still running then
// goes on by itself, and calls `lateEnd` when it ends.
QCoro::Task<bool> endsBefore(QCoro::Task<void> task, CancelToken deadline,
                             std::function<void()> lateEnd) {
    struct Progress {
        bool ended = false;
        bool late = false;
    };
    // Shared rather than local, because a task that misses the deadline still writes here after
    // this coroutine has returned.
    const auto progress = std::make_shared<Progress>();
    const auto relay = std::make_shared<WakeRelay>();
    runToEnd(std::move(task), [progress, relay, lateEnd = std::move(lateEnd)] {
        progress->ended = true;
        if (progress->late && lateEnd)
            lateEnd();
        Q_EMIT relay->fired();
    });
    // The task may have ended inside the call above. Its signal is then already past, and waiting
    // for it would last until the deadline.
    if (!progress->ended) {
        try {
            co_await awaitSignal(relay.get(), &WakeRelay::fired, deadline);
        } catch (const Cancelled&) {
        }
    }
    // Set only once the wait is over, so `lateEnd` runs for a task that missed the deadline and
    // not for one that ended in time.
    progress->late = !progress->ended;
    co_return progress->ended;
}

} // namespace

MatchPolicy LectureSession::speakerPolicy() {
    return MatchPolicy{0.6, 0.05, 0.75, 0.8, 2.0, 0.1};
}

LectureSession::LectureSession(ClassStore& store, SessionIsland& notch, SpeakerDiarizer* diarizer,
                               MakeAnswerer makeAnswerer, SessionServices services)
    : m_store(store)
    , m_notch(notch)
    , m_makeAnswerer(std::move(makeAnswerer))
    , m_diarizer(diarizer)
    , m_services(std::move(services))
    , m_directory({}, speakerPolicy(), true, enrollSeconds, enrollMaxSeconds, enrollDominance) {
    // Each service left out gets a default here, so later code can use these members without a
    // null test. The diarizer and the transcript writer are the exceptions: both may be absent.
    m_feed = m_services.feed ? m_services.feed : std::make_shared<SilentFeed>();
    m_permission = m_services.permission ? m_services.permission
                                         : std::make_shared<GrantedMicrophonePermission>();
    m_now = m_services.now ? m_services.now : [] { return QDateTime::currentDateTimeUtc(); };
    m_sleep = m_services.sleep ? m_services.sleep : ContinuousClock::sleeper();
    m_zone = m_services.zone.value_or(QTimeZone::systemTimeZone());
    if (!m_services.makeCapture)
        m_services.makeCapture = [] { return std::make_unique<AudioCapture>(); };
    if (!m_services.makeTranscriber)
        m_services.makeTranscriber = [](AudioCapture& capture) -> std::unique_ptr<Transcriber> {
            return std::make_unique<SpeechTranscriber>(capture);
        };
    if (!m_services.speakerDetection)
        m_services.speakerDetection = [] { return AppSettings::speakerDetection(); };
    if (!m_services.engineLine)
        m_services.engineLine = defaultEngineLine;
    // Built after the other services because the lanes receive this session. A factory that
    // returns null selects the lanes that drop every job.
    m_lanes =
        m_services.makeLanes ? m_services.makeLanes(*this) : std::make_unique<SessionLanes>(*this);
    if (!m_lanes)
        m_lanes = std::make_unique<NoLanes>();
    m_lastSummaryAt = now();
    m_sessionStartedAt = now();
    m_quietCheck = new QTimer(this);
    m_quietCheck->setInterval(250);
    connect(m_quietCheck, &QTimer::timeout, this, &LectureSession::checkQuiet);

    // The current class: the one remembered, else the first, else a new "General".
    const QList<LectureClass> classes = m_store.list();
    std::optional<LectureClass> current;
    const auto saved =
        AppSettings::lectureDefaults()->stringValue(AppSettings::Keys::currentClassID);
    // Text that is no valid id parses to a null id, which skips the search. The id of a class that
    // has since been deleted matches nothing, and the first class is taken.
    const QUuid savedID = saved ? QUuid::fromString(*saved) : QUuid();
    if (!savedID.isNull()) {
        for (const LectureClass& lectureClass : classes)
            if (lectureClass.id == savedID)
                current = lectureClass;
    }
    m_currentClass = current ? *current : (classes.isEmpty() ? fallbackClass() : classes.first());
    m_directoryClass = m_currentClass.id;
    // Stored at once, so a fallback choice is also the remembered one from now on.
    writeCurrentClassID();

    QPointer<LectureSession> self(this);
    m_notch.setOnDismiss([self] {
        if (self)
            self->noteDismissed();
    });
    if (m_diarizer)
        m_diarizer->setOnUpdate([self](const DiarizationUpdate& update) {
            // The diarizer reports on its own thread; the session only reads updates here.
            QMetaObject::invokeMethod(
                qApp,
                [self, update] {
                    // Tested when the queued call runs, as the session may be gone by then.
                    if (self)
                        self->applyDiarization(update);
                },
                Qt::QueuedConnection);
        });
}

LectureSession::~LectureSession() {
    // Tasks hold the session weakly and end by themselves; the class-time loop sees it gone.
    if (m_scheduleTask)
        m_scheduleTask->cancel();
    m_stopOver.cancel();
    // The diarizer is not owned. It must still exist here, and it gets its callback removed so
    // that it stops reporting to this session.
    if (m_diarizer)
        m_diarizer->setOnUpdate(nullptr);
}

// Lists the classes afresh and creates one only when there is none, so repeated calls do not pile
// up copies of "General".
LectureClass LectureSession::fallbackClass() {
    const QList<LectureClass> classes = m_store.list();
    if (!classes.isEmpty())
        return classes.first();
    try {
        return m_store.create(generalName);
    } catch (const std::exception& e) {
        qCWarning(sessionLog, "creating the class General failed: %s", e.what());
    }
    // When the store cannot create a class the session still needs a current one. This one has a
    // fresh id that the store does not know.
    LectureClass memoryOnly;
    memoryOnly.id = QUuid::createUuid();
    memoryOnly.name = generalName;
    memoryOnly.createdAt = now();
    return memoryOnly;
}

void LectureSession::writeCurrentClassID() {
    auto defaults = AppSettings::lectureDefaults();
    // Written as upper-case digits without braces, a form that QUuid::fromString reads back in the
    // constructor.
    defaults->setValue(AppSettings::Keys::currentClassID,
                       m_currentClass.id.toString(QUuid::WithoutBraces).toUpper());
    defaults->sync();
}

QDateTime LectureSession::now() const {
    return m_now();
}

// Empty while a start is still under way too, since the capture becomes a member only after
// everything has opened.
std::optional<QDateTime> LectureSession::captureStartedAt() const {
    if (!m_capture)
        return std::nullopt;
    return m_capture->startedAt();
}

void LectureSession::changed() {
    if (onChange)
        onChange();
}

// Announces the change at once. State and detail are set by separate calls, so a listener can
// briefly see a new state beside the old detail.
void LectureSession::setState(SessionState state) {
    m_state = std::move(state);
    changed();
}

void LectureSession::setStatusDetail(const QString& text) {
    m_statusDetail = text;
    changed();
}

void LectureSession::setHasWarning(bool warning) {
    m_hasWarning = warning;
    changed();
}

void LectureSession::fail(const TembrelError& error) {
    // Stored before the state changes, so a listener told of the error state already finds the
    // error itself.
    m_lastError = error;
    setState(SessionState::error(error.description()));
    setStatusDetail(error.description());
}

QString LectureSession::heardLine() const {
    if (!m_lastHeardAt)
        return QStringLiteral("Nothing heard yet");
    // Whole seconds, rounded down: 20,999 ms gives 20 and still shows the text, 21,000 ms gives 21
    // and shows only the silence.
    const qint64 seconds = m_lastHeardAt->msecsTo(now()) / 1000;
    if (seconds < 21) {
        // Texts of up to 44 characters are shown whole. Longer ones keep their last 44 behind an
        // ellipsis, since the newest words matter most.
        const QString text = UserCharacters::count(m_lastHeardText) < 45
                                 ? m_lastHeardText
                                 : QStringLiteral("…") + UserCharacters::last(m_lastHeardText, 44);
        // The number goes in first and the text last, so a "%1" within the heard text is not taken
        // for a placeholder.
        return QStringLiteral("Heard %1 s ago: “%2”").arg(seconds).arg(text);
    }
    return QStringLiteral("Nothing heard for %1 s").arg(seconds);
}

// Drops what belongs to the previous lecture and loads the speaker profiles of the current class,
// so the class must be chosen before this runs.
void LectureSession::resetPerSession() {
    m_buffer = TranscriptBuffer();
    m_dedup = QuestionDeduplicator(180, 0.85);
    m_throttle.reset();
    m_timeline = SpeakerTimeline();
    m_directory = freshDirectory(m_store.loadProfiles(m_currentClass.id));
    m_directoryClass = m_currentClass.id;
    m_history.clear();
    m_latency = LatencyRecorder();
    m_summarizedUpToSegment = 0;
    m_lastSummaryAt = now();
    m_onScreen.reset();
    m_volatileTrigger.reset();
    m_lanes->dropWaiting();
    m_recordAudio.clear();
    m_utteranceFirstVolatile.reset();
    m_currentVolatile.reset();
    m_lastHeardAt.reset();
    m_lastHeardText.clear();
    m_early.clear();
    m_sessionStartedAt = now();
}

void LectureSession::loadClassNotes() {
    const ClassMemory memory = m_store.loadMemory(m_currentClass.id);
    m_classNotesRoutine = memory.promptText(1200, 2, m_zone);
    m_classNotesFast = memory.promptText(500, 1, m_zone);
}

QCoro::Task<void> LectureSession::start() {
    if (isBusy())
        co_return;
    // Each start takes a new number and a stop raises it too. A start that wakes from an await and
    // finds another number has been overtaken and must leave the shared state alone.
    const int generation = ++m_startGeneration;
    QPointer<LectureSession> self(this);
    // The pointer is tested first, because the generation can only be read from a session that
    // still exists.
    const auto overtaken = [&] { return !self || generation != m_startGeneration; };

    setState(SessionState::starting());
    setStatusDetail(QStringLiteral("Starting…"));
    m_lastError.reset();
    setHasWarning(false);

    switch (m_permission->authorizationStatus()) {
    case MicrophonePermission::Status::authorized:
        break;
    case MicrophonePermission::Status::notDetermined: {
        // A copy of the shared pointer keeps the permission object alive if the session goes away
        // during the prompt.
        const auto permission = m_permission;
        const bool granted = co_await permission->requestAccess();
        if (overtaken())
            co_return;
        if (!granted) {
            fail(TembrelError::micDenied());
            co_return;
        }
        break;
    }
    case MicrophonePermission::Status::denied:
    case MicrophonePermission::Status::restricted:
        fail(TembrelError::micDenied());
        co_return;
    }

    // Comes after the permission check, so a refused start leaves the last lecture's transcript
    // and history in place.
    resetPerSession();
    loadClassNotes();
    m_feed->reset(m_currentClass.name);
    // An engine made for questions outside a lecture is retired, as the lecture brings its own.
    // The member is emptied first, and the shutdown runs on without being awaited.
    if (m_askAnswerer)
        shutDown(std::exchange(m_askAnswerer, nullptr));
    m_answerer = m_makeAnswerer(QStringLiteral("routine"));
    m_fastAnswerer = m_makeAnswerer(QStringLiteral("fast"));
    // Started now but awaited at the very end, so that listening does not wait for the engines. A
    // failure there is only a warning.
    auto warmUp = warmUpEngines(m_answerer, m_fastAnswerer);

    // Kept here until everything started, so a stop meanwhile finds nothing half made.
    std::unique_ptr<SessionWriter> writer;
    // Declared before the transcriber, so an early return destroys the transcriber first; it reads
    // from the capture.
    std::unique_ptr<AudioCapture> capture;
    std::unique_ptr<Transcriber> transcriber;
    TranscriptStream stream;
    std::exception_ptr failure;
    try {
        if (m_services.makeWriter)
            writer = m_services.makeWriter(m_currentClass.name, m_currentClass.folderName(), now());
        capture = m_services.makeCapture();
        transcriber = m_services.makeTranscriber(*capture);
        Transcriber* starting = transcriber.get();
        stream = co_await starting->start();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (generation != m_startGeneration) {
        co_await releaseStart(std::move(capture), std::move(transcriber), std::move(writer));
        co_return;
    }

    if (!failure) {
        m_diarizationActive = false;
        // Without a diarizer, or with detection switched off, the lecture runs without speaker
        // spans and labelling is disabled in the feed.
        if (m_diarizer && m_services.speakerDetection()) {
            AudioFormat format;
            format.sampleRate = 16000;
            format.channelCount = 1;
            format.sampleFormat = AudioFormat::SampleFormat::float32;
            m_diarizerFeed = std::make_shared<PCMConverter>(format);
            // Added before the capture opens, so the diarizer misses no audio. The callback holds
            // the converter and the diarizer but not the session, and so never touches session
            // state.
            capture->addConsumer(
                [converter = m_diarizerFeed, diarizer = m_diarizer](const AudioBuffer& buffer) {
                    const auto converted = converter->convert(buffer);
                    // A buffer that cannot be converted to float samples is skipped, and the next
                    // one is tried as usual.
                    if (!converted ||
                        converted->format.sampleFormat != AudioFormat::SampleFormat::float32)
                        return;
                    const std::vector<float> samples = converted->toFloat();
                    if (!samples.empty())
                        diarizer->append(samples);
                });
            m_diarizationActive = true;
            // Not awaited: preparation goes on beside the opening of the microphone, and its
            // failure leaves a warning instead of ending the start.
            prepareDiarizer();
        }
        capture->setOnLost([weak = QPointer<LectureSession>(this)](const QString& why) {
            if (weak)
                weak->microphoneLost(why);
        });
        // Opened off this thread: a sound server that does not answer must not freeze Quorb.
        // A stop meanwhile ends the opening.
        AudioCapture* starting = capture.get();
        // The capture is still a local here, so this pointer is the only way for stop() to reach
        // it and end the opening.
        m_openingCapture = starting;
        const double timeout = m_services.microphoneTimeout;
        try {
            co_await starting->startAsync(timeout);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        // Cleared only when it is still this capture: a stop may have emptied it, and a newer
        // start may have put its own here.
        if (m_openingCapture == starting)
            m_openingCapture = nullptr;
        if (generation != m_startGeneration) {
            co_await releaseStart(std::move(capture), std::move(transcriber), std::move(writer));
            co_return;
        }
    }

    if (failure) {
        const QString message = describeFailure(failure);
        co_await releaseStart(std::move(capture), std::move(transcriber), std::move(writer));
        if (overtaken())
            co_return;
        // Taken out of the members before the awaits, so a stop or a new start meanwhile does not
        // find engines that are already shutting down.
        auto routine = std::exchange(m_answerer, nullptr);
        auto fast = std::exchange(m_fastAnswerer, nullptr);
        if (routine)
            co_await shutDown(routine);
        if (fast)
            co_await shutDown(fast);
        if (overtaken())
            co_return;
        setState(SessionState::error(message));
        setStatusDetail(message);
        qCCritical(sessionLog, "start failed: %s", qPrintable(message));
        co_return;
    }

    m_writer = std::move(writer);
    m_capture = std::move(capture);
    m_transcriber = std::move(transcriber);
    setState(SessionState::listening());
    setStatusDetail(QStringLiteral("Listening — ") + m_currentClass.name);
    m_feed->setListening(true);
    m_feed->setCanLabel(m_diarizationActive);
    // Set before runEvents, which begins at once and clears the flag when the stream ends. The
    // other order could leave it set for good.
    m_eventLoopRunning = true;
    // A fresh token, since the last stop may have cancelled the old one.
    m_eventsCancel = CancelToken();
    runEvents(std::move(stream), m_eventsCancel);
    m_quietCheck->start();

    const std::exception_ptr warmUpError = (co_await warmUp).error;
    // A warm-up failure counts only for the start that launched it and only while still listening;
    // otherwise it would overwrite a newer status.
    if (overtaken() || !warmUpError || m_state != SessionState::listening())
        co_return;
    setHasWarning(true);
    // Empty when the failure is of another type; the status text then still describes it.
    m_lastError = tembrelError(warmUpError);
    setStatusDetail(describeFailure(warmUpError));
}

// Takes apart what a start made but never handed to the members. Each part may be null, depending
// on how far the start came.
QCoro::Task<void> LectureSession::releaseStart(std::unique_ptr<AudioCapture> capture,
                                               std::unique_ptr<Transcriber> transcriber,
                                               std::unique_ptr<SessionWriter> writer) {
    if (capture)
        capture->stop();
    // The transcriber reads from the capture, so it goes first; its events are dropped unread.
    transcriber.reset();
    capture.reset();
    // Nothing was heard: no transcript is left behind.
    if (writer)
        writer->discard();
    co_return;
}

QCoro::Task<void> LectureSession::prepareDiarizer() {
    QPointer<LectureSession> self(this);
    // Copied to a local, so the await does not go through the session.
    SpeakerDiarizer* diarizer = m_diarizer;
    try {
        co_await diarizer->prepare();
    } catch (...) {
        const QString message = describeFailure(std::current_exception());
        if (!self)
            co_return;
        setHasWarning(true);
        setStatusDetail(QStringLiteral("Speaker detection unavailable: ") + message);
    }
}

QCoro::Task<void> LectureSession::runEvents(TranscriptStream stream, CancelToken cancel) {
    QPointer<LectureSession> self(this);
    while (true) {
        std::optional<TranscriptEvent> event;
        try {
            event = co_await stream.next(cancel);
        } catch (...) {
            // An exception from the stream counts as its end; eventsEnded then asks the
            // transcriber for the cause.
            event.reset();
        }
        if (!self)
            co_return;
        if (!event)
            break;
        handle(*event);
    }
    // Cleared before the signal, so the flag and the signal agree for a stop that is waiting for
    // this loop.
    m_eventLoopRunning = false;
    Q_EMIT eventLoopEnded();
    eventsEnded();
}

void LectureSession::eventsEnded() {
    // During a stop the stream is expected to end, so only an end while listening is treated as a
    // failure.
    if (m_state != SessionState::listening())
        return;
    const std::exception_ptr failure = m_transcriber ? m_transcriber->failure() : nullptr;
    const QString message =
        failure ? describeFailure(failure) : QStringLiteral("Transcription stopped unexpectedly.");
    QPointer<LectureSession> self(this);
    // Pointer and text are parameters, not captures: the lambda object is gone after this
    // statement, but the coroutine's frame keeps its own copies of the parameters.
    [](QPointer<LectureSession> self, QString message) -> QCoro::Task<void> {
        co_await self->stop(false);
        if (!self)
            co_return;
        // Set after the stop, which itself finishes as idle with an empty detail and would wipe
        // the error.
        self->setState(SessionState::error(message));
        self->setStatusDetail(message);
    }(self, message);
}

QCoro::Task<void> LectureSession::stop(bool generateSummary) {
    // A second call during a stop returns at once without waiting; awaitStop is the way to wait
    // for the one under way.
    if (m_state != SessionState::starting() && m_state != SessionState::listening())
        co_return;
    // A start still waiting gives up when it resumes.
    ++m_startGeneration;
    QPointer<LectureSession> self(this);
    // Two signals with opposite directions: the cut tells this stop to give up its waits, and the
    // other tells pending bounds that the stop has ended.
    m_stopCut = CancelToken();
    m_stopOver = CancelToken();
    m_stopCutReason.clear();
    const CancelToken cut = m_stopCut;
    const CancelToken over = m_stopOver;
    setState(SessionState::stopping());
    setStatusDetail(QStringLiteral("Stopping…"));

    m_quietCheck->stop();
    if (m_capture)
        m_capture->stop();
    // A microphone still opening for a start is let go at once.
    if (m_openingCapture)
        std::exchange(m_openingCapture, nullptr)->stop();
    endMicrophoneWait();
    // The last results and speaker spans are waited for within one bound: a decoder or a
    // diarizer far behind (or hung) must not hold the stop, or a quit, for good.
    const CancelToken deadline = either(expiresIn(m_services.drainTimeout), cut);
    if (m_transcriber) {
        auto stopping = m_transcriber->stop();
        std::function<void()> noLateEnd;
        const bool drained =
            co_await endsBefore(std::move(stopping), deadline, std::move(noLateEnd));
        if (!self)
            co_return;
        if (!drained) {
            qCWarning(sessionLog, "stop: the transcriber's last results did not come in time");
            // Ends the event loop by force. Without it the wait below, which has no bound of its
            // own, could last for good.
            m_eventsCancel.cancel();
        }
    }
    // The flag is tested first because a loop that has already ended will not send its signal
    // again.
    if (m_eventLoopRunning) {
        co_await awaitSignal(this, &LectureSession::eventLoopEnded, CancelToken());
        if (!self)
            co_return;
    }
    // The transcriber goes before the capture it reads from, as in releaseStart.
    m_transcriber.reset();
    m_capture.reset();

    if (m_diarizationActive && m_diarizer) {
        std::function<void()> lateEnd = [weak = QPointer<LectureSession>(this)] {
            if (weak)
                --weak->m_lateDiarizerRuns;
        };
        auto finishing = m_diarizer->finish();
        const bool finished =
            co_await endsBefore(std::move(finishing), deadline, std::move(lateEnd));
        if (!self)
            co_return;
        if (!finished) {
            qCWarning(sessionLog, "stop: the diarizer's last spans did not come in time");
            // Counts a finish that still runs after this stop gave up on it; `lateEnd` takes it
            // off again when it ends.
            ++m_lateDiarizerRuns;
        }
    }

    m_lanes->reset();
    if (m_volatileCheck) {
        m_volatileCheck->cancel();
        m_volatileCheck.reset();
    }
    m_early.clear();
    m_feed->setListening(false);
    m_feed->setAsking(false);
    m_feed->setLivePartial(QString());
    if (m_summaryTask)
        m_summaryTask->cancel();

    m_throttle.reset();
    m_notch.hide();
    // Done only now, when the diarizer's last spans have come or been given up. The records and
    // profiles that follow build on these labels.
    relabel(true);
    refreshRecordLabels();
    saveProfilesNow();
    dropPendingProfileSave();
    // A save that failed is tried again once the usual delay has passed.
    if (m_directory.profilesDirty())
        scheduleProfileSave();

    m_diarizationActive = false;
    m_feed->setCanLabel(false);
    m_diarizerFeed.reset();

    std::optional<QString> summary;
    // Very short lectures get no summary: 200 characters are too few, 201 are enough.
    if (generateSummary && m_buffer.totalCharacters() > 200) {
        setStatusDetail(QStringLiteral("Summarizing…"));
        // Takes the cut as well, so a bound set through awaitStop also reaches a slow summary.
        summary = co_await makeFinalSummary(cut);
        if (!self)
            co_return;
    }
    if (summary) {
        const QString keyPoints = ClassMemory::keyPoints(*summary);
        // Key points that are empty or carry the failure text stay out of the class memory, where
        // later lectures would read them. The summary itself still goes into the transcript.
        if (!keyPoints.isEmpty() && !keyPoints.contains(QStringLiteral("Summary unavailable"))) {
            try {
                ClassMemory memory = m_store.loadMemory(m_currentClass.id);
                memory.addLecture(keyPoints, m_sessionStartedAt);
                m_store.saveMemory(memory, m_currentClass.id);
            } catch (const std::exception& e) {
                qCWarning(sessionLog, "saving the class memory failed: %s", e.what());
            }
        }
    }

    if (m_writer) {
        // Comes after relabelling and summarizing, since it writes the final segments, records and
        // summary in one go.
        m_writer->finalize(m_buffer.segments(), m_history, summary, timingLines());
        m_writer.reset();
    }

    // Local copies keep both engines alive across the awaits, even if the session is destroyed
    // meanwhile.
    const auto routine = m_answerer;
    const auto fast = m_fastAnswerer;
    if (routine) {
        co_await shutDown(routine);
        if (!self)
            co_return;
    }
    if (fast) {
        co_await shutDown(fast);
        if (!self)
            co_return;
    }
    m_answerer.reset();
    m_fastAnswerer.reset();
    // Bounds still pending have nothing left to cut.
    over.cancel();
    setStatusDetail(QString());
    // Idle is set before the signal, so whoever waited in awaitStop resumes with a session that is
    // already stopped.
    setState(SessionState::idle());
    Q_EMIT stopEnded();
}

// Joins a stop that is under way and bounds it. When the time is up the stop is cut short, not
// abandoned: this still returns only after the stop has ended.
QCoro::Task<void> LectureSession::awaitStop(double seconds, QString why) {
    if (m_state != SessionState::stopping())
        co_return;
    // Not awaited, so the bound runs beside the wait. Several callers can each set one, and with
    // 10 s and 3 s the shorter cuts first.
    cutStopAfter(seconds, m_stopCut, m_stopOver, std::move(why));
    co_await awaitSignal(this, &LectureSession::stopEnded, CancelToken());
}

QCoro::Task<void> LectureSession::cutStopAfter(double seconds, CancelToken cut, CancelToken over,
                                               QString why) {
    QPointer<LectureSession> self(this);
    // Copied, so the sleep does not depend on a session that may be destroyed while it lasts.
    const SleepFn sleep = m_sleep;
    try {
        co_await sleep(seconds, over);
    } catch (const Cancelled&) {
        co_return; // the stop ended first
    }
    // The first bound to strike says why.
    if (self && !cut.isCancelled())
        m_stopCutReason = why;
    cut.cancel();
}

QCoro::Task<void> LectureSession::shutdownEngines() {
    if (!m_askAnswerer)
        co_return;
    QPointer<LectureSession> self(this);
    const auto engine = m_askAnswerer;
    co_await shutDown(engine);
    // A start may have retired this engine during the await and a question may have made another,
    // so only the same one is cleared.
    if (self && m_askAnswerer == engine)
        m_askAnswerer.reset();
}

void LectureSession::noteDismissed() {
    // The pair holds the id of the shown record and whether it was already dismissed, so one
    // showing is marked at most once.
    if (!m_onScreen || m_onScreen->second)
        return;
    m_onScreen->second = true;
    const QUuid id = m_onScreen->first;
    for (DetectionRecord& record : m_history)
        if (record.id == id) {
            record.dismissed = true;
            break;
        }
    try {
        m_store.updateDetection(id, m_currentClass.id,
                                [](DetectionRecord& record) { record.dismissed = true; });
    } catch (const std::exception&) {
        // The mark in memory is enough for this session.
    }
}

void LectureSession::forceAnswer(int segment) {
    m_lanes->forceAnswer(segment);
}

void LectureSession::ask(const DroppedContent& content) {
    // Also while starting, before the lanes' engines exist: the question must not be lost.
    if (!m_askAnswerer && (!isRunning() || (!m_answerer && !m_fastAnswerer)))
        m_askAnswerer = m_makeAnswerer(QStringLiteral("ask"));

    // The lead-in tells the engine where the question came from. Typed text is tested first, so a
    // typed question with an image is introduced as typed; its images travel in the job all the
    // same.
    QString newest;
    if (content.typed)
        newest = QStringLiteral("You (typed this question):\n") + content.text;
    else if (!content.images.isEmpty() && !content.text.isEmpty())
        newest =
            QStringLiteral("You (dropped an image on the notch, with this text):\n") + content.text;
    else if (!content.images.isEmpty())
        newest = QStringLiteral("You (dropped an image on the notch): answer the question in it, "
                                "or explain it briefly.");
    else
        newest =
            QStringLiteral("You (dropped this on the notch to ask about it):\n") + content.text;

    DetectionJob job;
    job.newest = newest;
    job.stages.final = now();
    job.lane = DetectionLane::fast;
    job.forced = true;
    job.ids = {QUuid::createUuid()};
    job.images = content.images;
    // The asker is known for certain, so the label is settled at full confidence and needs no
    // match by voice.
    SpeakerLabel you;
    you.name = QStringLiteral("You");
    you.confidence = 1.0;
    you.isSettled = true;
    job.fixedAsker = you;

    // Shown before the job is sent, so the question is on the island before an answer to it can
    // arrive.
    m_notch.showQuestion(content.label, QStringLiteral("You"), false);
    sendFast(std::move(job));
}

} // namespace quorb::lecture
