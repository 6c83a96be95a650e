/*
 * Lets a test drive a LectureSession by hand and read back what it did. SessionTest::make builds
 * the session from fakes that record their calls in plain fields, and most of those records are
 * shared pointers held by the fixture, so they can still be read after the session has dropped the
 * fake. Input goes the other way: the test moves the clock, yields transcript events, or streams
 * replies through stored writers, and the event loop carries them to the session. A ManualSleep in
 * a `hold` field stops a call midway until the test releases it.
 */
#pragma once

// Stand-ins for the parts a lecture session reaches through its seams, and a fixture that builds
// a session on a real class store in a temporary folder.

#include "AsyncTest.h"
#include "AudioCapture.h"
#include "AudioCaptureError.h"
#include "LectureSession.h"
#include "ManualSleep.h"
#include "TestHome.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <thread>

namespace quorb::lecture::fakes {

// A calendar clock the test moves by hand; sleeps end when it has moved past them.
class FakeClock {
public:
    // `waits` lists the seconds each sleep asked for, in order, so a test can check a delay
    // without living through it.
    struct State {
        // Real time at first, so that it agrees with the time a capture notes when it starts.
        QDateTime now = QDateTime::currentDateTimeUtc();
        test::ManualSleep gate;
        QList<double> waits;
    };

    // Shared because reader() and sleeper() hand out copies of the pointer: the session's clock
    // and its sleeps see each move the test makes, and the state stays valid after the FakeClock
    // is gone.
    std::shared_ptr<State> state = std::make_shared<State>();

    QDateTime now() const { return state->now; }
    // The time moves before the gate opens, so a woken sleep compares its deadline with the new
    // time. A 5 second sleep wakes after advance(3), finds 2 seconds left and waits again;
    // advance(2) then ends it.
    void advance(double seconds) {
        state->now = state->now.addMSecs(qRound64(seconds * 1000));
        state->gate.release();
        QCoreApplication::processEvents();
    }
    void set(const QDateTime& time) {
        state->now = time;
        state->gate.release();
        QCoreApplication::processEvents();
    }
    std::function<QDateTime()> reader() const {
        return [state = state] { return state->now; };
    }
    // The deadline is fixed when the sleep begins, and reaching it is enough. A token already
    // cancelled throws before anything is noted in `waits`. The coroutine reads `state` through
    // the lambda object, so the SleepFn has to stay alive until its sleeps have ended.
    SleepFn sleeper() const {
        return [state = state](double seconds, CancelToken cancel) -> QCoro::Task<void> {
            cancel.throwIfCancelled();
            state->waits.append(seconds);
            const QDateTime deadline = state->now.addMSecs(qRound64(seconds * 1000));
            const SleepFn wait = state->gate.fn();
            while (state->now < deadline)
                co_await wait(0, cancel);
        };
    }
};

// Answers in two ways: `complete` returns the canned `reply`, while `streamJSON` stays open until
// the test writes to it through `requests`. Errors are set as exception pointers and rethrown
// inside the coroutine, so they reach whoever awaits it.
class FakeAnswerer : public Answerer {
public:
    explicit FakeAnswerer(QString lane)
        : lane(std::move(lane)) {}

    QString lane;
    QString reply = QStringLiteral("## Key points\n\n- Cells divide.\n- DNA copies.");
    std::exception_ptr completeError;
    std::exception_ptr warmUpError;
    // When set, `complete` waits for it to be released.
    std::shared_ptr<test::ManualSleep> hold;
    QStringList completeUsers;
    int warmUps = 0;
    int shutdowns = 0;

    // Each detection request: its user prompt, its images and the writer the test streams
    // the reply through.
    struct Request {
        QString user;
        QList<ImageAttachment> images;
        StreamWriter<QString> reply;
    };
    QList<Request> requests;

    AnswerStream streamJSON(const QString& system, const QString& user) override {
        return streamJSON(system, user, {});
    }
    // The writer kept in `requests` is the test's end of the returned stream; the system prompt is
    // not recorded.
    AnswerStream streamJSON(const QString&, const QString& user,
                            const QList<ImageAttachment>& images) override {
        auto [stream, writer] = AnswerStream::create();
        requests << Request{user, images, writer};
        return std::move(stream);
    }
    // The prompt is noted before the wait, so a test can see that the request arrived while it is
    // still held. The error and the reply are read after it, so both can be changed during the
    // hold.
    QCoro::Task<QString> complete(QString, QString user, int, CancelToken cancel) override {
        completeUsers << user;
        if (hold) {
            // A cancelled request ends at once, as the real engines' do.
            const SleepFn wait = hold->fn();
            co_await wait(0, cancel);
        }
        if (completeError)
            std::rethrow_exception(completeError);
        co_return reply;
    }
    QCoro::Task<void> warmUp(QString) override {
        // Counted before the error is thrown, so failed warm-ups are included.
        ++warmUps;
        if (warmUpError)
            std::rethrow_exception(warmUpError);
        co_return;
    }
    QCoro::Task<void> shutdown() override {
        ++shutdowns;
        // As the real engines do: what is under way ends with `Cancelled`.
        for (const Request& request : requests)
            request.reply.fail(std::make_exception_ptr(Cancelled{}));
        co_return;
    }
};

// Keeps the latest state in fields and the full sequence in `calls`, for tests that care about
// order. The test invokes `onDismiss` itself to play the user closing the island.
class FakeIsland : public SessionIsland {
public:
    struct Shown {
        QString question;
        QString askedBy;
        bool dimmed = false;
    };
    QList<Shown> questions;
    QString answer;
    bool answerFinal = false;
    int hides = 0;
    std::function<void()> onDismiss;

    // Clears the answer text but leaves `answerFinal` at its last value until the next
    // updateAnswer or present.
    void showQuestion(const QString& question, const QString& askedBy, bool dimmed) override {
        questions << Shown{question, askedBy, dimmed};
        answer.clear();
        calls << QStringLiteral("show ") + question;
    }
    // Every call in order: "show <question>", "answer <text> final|partial", "present <q> | <a>",
    // "hide".
    QStringList calls;
    QString presentedAskedBy;
    bool presentedDimmed = false;

    void updateAnswer(const QString& text, bool isFinal) override {
        answer = text;
        answerFinal = isFinal;
        calls << QStringLiteral("answer ") + text +
                     (isFinal ? QStringLiteral(" final") : QStringLiteral(" partial"));
    }
    // Question and finished answer arrive in one call, so this adds to `questions` as showQuestion
    // does and marks the answer final at once.
    void present(const QString& question, const QString& text, const QString& askedBy,
                 bool dimmed) override {
        questions << Shown{question, askedBy, dimmed};
        answer = text;
        answerFinal = true;
        presentedAskedBy = askedBy;
        presentedDimmed = dimmed;
        calls << QStringLiteral("present ") + question + QStringLiteral(" | ") + text;
    }
    void hide() override {
        ++hides;
        calls << QStringLiteral("hide");
    }
    // The standing notice, and every one set in order.
    QString notice;
    QStringList notices;
    void setNotice(const QString& text) override {
        notice = text;
        notices << text;
    }
    void setOnDismiss(std::function<void()> handler) override { onDismiss = std::move(handler); }
};

// Holds the feed as rows keyed by id, so a test can look at one line after later notes and speaker
// changes have been applied to it.
class FakeFeed : public SessionFeed {
public:
    struct Row {
        QDateTime time;
        QString speaker;
        bool isTeacher = false;
        QString text;
        QString note;
        int speakerUpdates = 0;
    };
    std::map<int, Row> rows;
    QString className;
    QString notice;
    QString partial;
    bool listening = false;
    bool asking = false;
    bool canLabel = false;
    int resets = 0;

    // Rows, notice and partial text go; the listening, asking and labelling flags stay as last
    // set.
    void reset(const QString& name) override {
        ++resets;
        rows.clear();
        className = name;
        notice.clear();
        partial.clear();
    }
    void setClassName(const QString& name) override { className = name; }
    // An id already present is replaced whole: its note is emptied and its speaker updates start
    // again from 0.
    void append(int id, const QDateTime& time, const QString& speaker, bool isTeacher,
                const QString& text) override {
        rows[id] = Row{time, speaker, isTeacher, text, {}, 0};
    }
    QString note(int row) const override {
        const auto it = rows.find(row);
        return it == rows.end() ? QString() : it->second.note;
    }
    void setNote(const QString& note, int row) override {
        // The check comes first because operator[] would create an empty row for an unknown id.
        if (rows.count(row))
            rows[row].note = note;
    }
    // Changes only the displayed name and the count; `isTeacher` keeps the value given to append.
    void setSpeaker(const SpeakerLabel& label, int row) override {
        if (rows.count(row)) {
            rows[row].speaker = label.display();
            ++rows[row].speakerUpdates;
        }
    }
    void setNotice(const QString& text) override { notice = text; }
    void setListening(bool value) override { listening = value; }
    void setAsking(bool value) override { asking = value; }
    void setCanLabel(bool value) override { canLabel = value; }
    void setLivePartial(const QString& text) override { partial = text; }
    void setLiveLastHeardAt(const QDateTime&) override {}
};

// What every writer the session made did.
struct WriterLog {
    QString className;
    QStringList lines;
    bool finalized = false;
    bool closed = false;
    bool discarded = false;
    QList<std::pair<QDateTime, QDateTime>> gaps;
    std::optional<QString> summary;
    QStringList timing;
    int records = 0;
    int segments = 0;
    QList<DetectionRecord> questions;
    QList<DetectionRecord> questionLog;
};

// Passes what it is told to a shared WriterLog, because the session owns the writer and may
// destroy it before the test looks.
class FakeWriter : public SessionWriter {
public:
    explicit FakeWriter(std::shared_ptr<WriterLog> log)
        : log(std::move(log)) {}
    std::shared_ptr<WriterLog> log;

    void appendSegment(const QDateTime&, const QString& speaker, const QString& text) override {
        log->lines << speaker + QStringLiteral(": ") + text;
    }
    // Segments and records are kept only as counts. The summary stays optional, so a lecture
    // finalized without one differs from one with an empty text.
    void finalize(const QList<Segment>& segments, const QList<DetectionRecord>& records,
                  const std::optional<QString>& summary, const QStringList& timing) override {
        log->finalized = true;
        log->summary = summary;
        log->timing = timing;
        log->records = int(records.size());
        log->segments = int(segments.size());
    }
    void appendQuestion(const DetectionRecord& record) override { log->questions << record; }
    void appendToClassQuestionLog(const DetectionRecord& record) override {
        log->questionLog << record;
    }
    void appendGap(const QDateTime& from, const QDateTime& to) override {
        log->gaps << std::pair(from, to);
    }
    void close() override { log->closed = true; }
    void discard() override { log->discarded = true; }
    QString fileName() const override { return QStringLiteral("2026-03-02-0900.md"); }
};

struct LanesLog {
    QList<DetectionJob> fast;
    QList<RequestThrottle::Decision> decisions;
    QList<int> forced;
    int resets = 0;
};

// Records what the session hands over and answers nothing. It always reports idle and not asking,
// so tests that need questions really processed set `realLanes` instead.
class FakeLanes : public QuestionLanes {
public:
    explicit FakeLanes(std::shared_ptr<LanesLog> log)
        : log(std::move(log)) {}
    std::shared_ptr<LanesLog> log;

    void sendFast(DetectionJob job) override { log->fast << job; }
    void handle(const RequestThrottle::Decision& decision) override { log->decisions << decision; }
    void forceAnswer(int segment) override { log->forced << segment; }
    void flush() override {}
    bool isIdle() const override { return true; }
    bool isAsking() const override { return false; }
    void dropWaiting() override {}
    void reset() override { ++log->resets; }
};

// `status` and `grant` are independent: a granted request does not change the status, so a test
// that needs both sets both.
class FakePermission : public MicrophonePermission {
public:
    Status status = Status::authorized;
    bool grant = true;
    int requests = 0;
    // When set, the answer waits for it to be released.
    std::shared_ptr<test::ManualSleep> hold;

    Status authorizationStatus() const override { return status; }
    QCoro::Task<bool> requestAccess() override {
        ++requests;
        // The local copy keeps the gate alive during the wait even if the test clears `hold`.
        // `grant` is read afterwards, so the answer can be decided while the request is pending.
        if (const auto gate = hold) {
            const SleepFn wait = gate->fn();
            co_await wait(0, {});
        }
        co_return grant;
    }
};

// A microphone that is there (or not) and delivers nothing by itself; the test can make it
// deliver a block of silence, or lose it.
class FakeInput : public AudioInput {
public:
    explicit FakeInput(bool present)
        : present(present) {}
    bool present;
    int starts = 0;
    // A missing microphone is expressed as a default-made format.
    AudioFormat format() const override {
        return present ? AudioFormat{16000, 1, AudioFormat::SampleFormat::float32} : AudioFormat{};
    }
    // Nothing flows yet: the sink is kept for deliver(), which does nothing before the first
    // start. stop() leaves it in place, so a block can still be delivered after a stop.
    void start(qsizetype frames, Sink s) override {
        ++starts;
        blockFrames = frames;
        sink = std::move(s);
    }
    void stop() override {}
    void deliver() {
        if (sink)
            sink(AudioBuffer::fromFloat(16000, 1, std::vector<float>(std::size_t(blockFrames))));
    }
    Sink sink;
    qsizetype blockFrames = 0;
    void setOnLost(Lost lost) override { onLost = std::move(lost); }
    // As the sound server going away does, from a thread of its own.
    void lose() {
        // Joining means the handler has returned by the time lose() does. The handler must
        // therefore not wait for the thread that called lose(), or both would hang.
        if (onLost)
            std::thread([lost = onLost] { lost(QStringLiteral("the test took it")); }).join();
    }
    Lost onLost;
};

// The transcriber's side the test plays: events in, the stream's end, a failing or held start.
struct TranscriberControl {
    // Replaced on each successful start, so events go to the latest stream.
    StreamWriter<TranscriptEvent> writer;
    std::exception_ptr startError;
    std::exception_ptr failure;
    std::shared_ptr<test::ManualSleep> holdStart;
    // When set, `stop` keeps its last results until it is released.
    std::shared_ptr<test::ManualSleep> holdStop;
    int made = 0;
    int started = 0;
    int stops = 0;
    bool alive = false;
};

// All its state lives in the control, which the fixture creates once and hands to each transcriber
// it makes. The counts therefore add up across restarts, and `alive` follows the latest
// construction or destruction.
class FakeTranscriber : public Transcriber {
public:
    explicit FakeTranscriber(std::shared_ptr<TranscriberControl> control)
        : control(std::move(control)) {
        this->control->alive = true;
    }
    ~FakeTranscriber() override { control->alive = false; }
    std::shared_ptr<TranscriberControl> control;

    QCoro::Task<TranscriptStream> start() override {
        // The coroutine holds its own pointer to the control, so it can resume after a wait
        // without touching the transcriber object.
        const auto c = control;
        if (c->holdStart) {
            const SleepFn wait = c->holdStart->fn();
            co_await wait(0, {});
        }
        // A failing start throws before a stream is made and is not counted in `started`; `made`
        // still shows that the transcriber was built.
        if (c->startError)
            std::rethrow_exception(c->startError);
        auto [stream, writer] = TranscriptStream::create();
        c->writer = writer;
        ++c->started;
        co_return std::move(stream);
    }
    // The stream ends only after `holdStop` is released, so a test can yield late results while
    // the session is stopping. `stops` already counts the call by then.
    QCoro::Task<void> stop() override {
        const auto c = control;
        ++c->stops;
        if (c->holdStop) {
            const SleepFn wait = c->holdStop->fn();
            co_await wait(0, {});
        }
        c->writer.finish();
    }
    std::exception_ptr failure() const override { return control->failure; }
};

// Ignores the audio it is given; speaker updates come only when the test calls `handler`.
class FakeDiarizer : public SpeakerDiarizer {
public:
    std::exception_ptr prepareError;
    UpdateHandler handler;
    int finishes = 0;

    QCoro::Task<void> prepare() override {
        if (prepareError)
            std::rethrow_exception(prepareError);
        co_return;
    }
    void append(const std::vector<float>&) override {}
    UpdateHandler onUpdate() const override { return handler; }
    void setOnUpdate(UpdateHandler h) override { handler = std::move(h); }
    QCoro::Task<void> finish() override {
        ++finishes;
        co_return;
    }
};

// Settings such as `writerError`, `realLanes` and `quietSeconds` are fields to set before the step
// that reads them, and the fakes record into the fields beside them. The session's callbacks
// capture the fixture, so it has to outlive each session it makes.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::TestHome::reset();
        ASSERT_TRUE(m_dir.isValid());
        store = std::make_unique<ClassStore>(m_dir.filePath(QStringLiteral("data")));
    }

    // Some settings are copied here and others read when used: `quietSeconds` and `realLanes`
    // count as they stand when make() is called, while `writerError`, `micPresent` and
    // `speakerDetection` can be changed afterwards.
    SessionServices services() {
        SessionServices s;
        s.makeWriter = [this](const QString& name, const QString&, const QDateTime&) {
            // Thrown before the log is replaced, so after a failure `writer` still points at the
            // previous log, or at nothing.
            if (writerError)
                std::rethrow_exception(writerError);
            writer = std::make_shared<WriterLog>();
            writer->className = name;
            return std::make_unique<FakeWriter>(writer);
        };
        s.makeCapture = [this] {
            // Each input takes `micPresent` as it is when the capture asks for one; changing it
            // later does not affect inputs already made.
            auto capture = std::make_unique<AudioCapture>(AudioCapture::InputFactory([this] {
                auto input = std::make_shared<FakeInput>(micPresent);
                inputs << input;
                return input;
            }));
            // A bare pointer for the test to look through: the capture belongs to whoever called
            // makeCapture and is valid only as long as that owner keeps it.
            captures << capture.get();
            return capture;
        };
        s.makeTranscriber = [this](AudioCapture&) -> std::unique_ptr<Transcriber> {
            ++transcriber->made;
            return std::make_unique<FakeTranscriber>(transcriber);
        };
        // With `realLanes` set the factory is left unset, which leaves the session to its own
        // lanes.
        if (!realLanes)
            s.makeLanes = [this](LectureSession&) { return std::make_unique<FakeLanes>(lanes); };
        s.feed = feed;
        s.permission = permission;
        s.speakerDetection = [this] { return speakerDetection; };
        s.engineLine = [] { return QStringLiteral("Engine: Claude CLI, model sonnet"); };
        s.now = clock.reader();
        s.sleep = clock.sleeper();
        s.zone = QTimeZone::utc();
        s.quietSeconds = quietSeconds;
        return s;
    }

    // Engines are made whenever the session asks for one, and `prepareEngine` runs before the
    // session gets the engine, so errors and holds can be in place for its very first call.
    std::unique_ptr<LectureSession> make(SpeakerDiarizer* diarizer = nullptr) {
        auto session = std::make_unique<LectureSession>(
            *store, island, diarizer,
            [this](const QString& lane) {
                auto engine = std::make_shared<FakeAnswerer>(lane);
                if (lane == QStringLiteral("routine"))
                    engine->warmUpError = routineWarmUpError;
                if (prepareEngine)
                    prepareEngine(*engine);
                engines << engine;
                return engine;
            },
            services());
        session->onChange = [this] { ++changes; };
        return session;
    }

    // A failed ASSERT returns from this helper only; the calling test carries on.
    void start(LectureSession& session) { ASSERT_TRUE(test::runAsync(session.start()).ok()); }
    void stop(LectureSession& session, bool summary) {
        ASSERT_TRUE(test::runAsync(session.stop(summary)).ok());
    }

    // One recognised result, dated by the fake clock.
    void hear(const QString& text, bool isFinal, std::optional<double> start = std::nullopt,
              std::optional<double> end = std::nullopt) {
        // Needs a started transcriber, since start() is what connects the writer to a stream. The
        // second event pass runs work that the first one queued.
        transcriber->writer.yield(TranscriptEvent(text, isFinal, clock.now(), start, end));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Searches from the newest, so a lane whose engine was rebuilt gives the current one; null
    // when none was made.
    std::shared_ptr<FakeAnswerer> engine(const QString& lane) const {
        for (auto it = engines.crbegin(); it != engines.crend(); ++it)
            if ((*it)->lane == lane)
                return *it;
        return nullptr;
    }

    // Declared before the store so that the folder is removed only after the store has been
    // destroyed.
    QTemporaryDir m_dir;
    std::unique_ptr<ClassStore> store;
    FakeClock clock;
    FakeIsland island;
    std::shared_ptr<FakeFeed> feed = std::make_shared<FakeFeed>();
    std::shared_ptr<FakePermission> permission = std::make_shared<FakePermission>();
    std::shared_ptr<TranscriberControl> transcriber = std::make_shared<TranscriberControl>();
    std::shared_ptr<LanesLog> lanes = std::make_shared<LanesLog>();
    std::shared_ptr<WriterLog> writer;
    std::exception_ptr writerError;
    std::exception_ptr routineWarmUpError;
    std::function<void(FakeAnswerer&)> prepareEngine;
    QList<std::shared_ptr<FakeAnswerer>> engines;
    QList<AudioCapture*> captures;
    // Every microphone the captures made, the latest last.
    QList<std::shared_ptr<FakeInput>> inputs;
    bool micPresent = true;
    double quietSeconds = SessionServices().quietSeconds;
    // The session's own lanes instead of the recording stand-in.
    bool realLanes = false;
    bool speakerDetection = false;
    int changes = 0;
};

} // namespace quorb::lecture::fakes
