// The session's question lanes on a fake engine whose replies the test streams chunk by chunk.
#include "SessionLanes.h"
#include "AppSettings.h"
#include "DiagnosticLog.h"
#include "Questions/Prompts.h"
#include "SessionFakes.h"

#include <QDir>
#include <QFile>

using namespace quorb;
using namespace quorb::lecture;
using namespace quorb::lecture::fakes;

namespace {

// Builds a complete reply in the shape the lanes parse. The four values go in with one call to
// arg, so a percent sign followed by a digit inside a question or answer is not replaced again.
// Nothing is escaped, so a quote or backslash in the text would break the JSON.
QString detection(bool toClass, bool student, const QString& question, const QString& answer) {
    return QStringLiteral("{\"is_question_to_class\": %1, \"is_student_question\": %2, "
                          "\"question\": \"%3\", \"answer\": \"%4\"}")
        .arg(toClass ? QStringLiteral("true") : QStringLiteral("false"),
             student ? QStringLiteral("true") : QStringLiteral("false"), question, answer);
}

// Goes into JSON replies, prompts and comparisons unchanged, so it must stay free of characters
// that JSON would escape.
const QString capital = QStringLiteral("What is the capital of France?");

// Returns the latency log in file order with the first space-separated field cut from each line,
// so that tests can compare whole lines. A log that cannot be opened gives an empty list, which is
// also what a test sees when nothing has been logged.
QStringList latencyLines() {
    QFile file(QDir(DiagnosticLog::folder()).filePath(DiagnosticLog::latencyLog));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
        lines << line.section(u' ', 1); // without the time stamp
    return lines;
}

// Builds an asker with the fields that decide whether it counts as a known student. An empty role
// stands for a speaker whose role is not known, as for "You".
SpeakerLabel label(const QString& name, std::optional<SpeakerRole> role, double confidence,
                   bool settled) {
    SpeakerLabel l;
    l.name = name;
    l.role = role;
    l.confidence = confidence;
    l.isSettled = settled;
    return l;
}

// Drives a real session from both ends: hear() feeds it transcript lines, and reply() plays the
// answer into a request that a fake engine has recorded. A test finds the engines by the names
// "fast", "routine" and "ask", then checks the feed, the island, the history and the log.
class SessionLanesTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        // Has to be set before a test makes its session, which happens later in idle() or in the
        // test body.
        realLanes = true;
    }

    // Handling one event can post the next, so a single pass may not carry a chunk through to the
    // feed and the island. Several passes let such a chain run out without waiting in real time.
    static void spin() {
        for (int i = 0; i < 6; ++i)
            QCoreApplication::processEvents();
    }

    // The fixture keeps the session so that it can stop it and let its tasks end.
    LectureSession* idle() {
        m_session = make();
        return m_session.get();
    }
    // The returned pointer is borrowed from m_session. It is valid until TearDown resets it or
    // idle() is called again.
    LectureSession* listening() {
        idle();
        start(*m_session);
        return m_session.get();
    }

    // The order matters: the session is stopped while it can still finish its work, then
    // destroyed, and the events left over run before the base fixture is taken down. A session
    // that was never started, or has already stopped, is not stopped again.
    void TearDown() override {
        if (m_session && m_session->isBusy())
            stop(*m_session, false);
        m_session.reset();
        spin();
        SessionTest::TearDown();
    }

    std::unique_ptr<LectureSession> m_session;

    // Streams the chunks one turn of the event loop apart, then ends the reply. The writer is
    // copied first: a finished job may launch the next, which grows the engine's request list.
    static void reply(const FakeAnswerer::Request& request, const QStringList& chunks,
                      bool finish = true) {
        const StreamWriter<QString> writer = request.reply;
        for (const QString& chunk : chunks) {
            writer.yield(chunk);
            spin();
        }
        // With finish set to false the stream stays open, so a test can move the clock, send more
        // chunks later or make the request fail halfway.
        if (finish) {
            writer.finish();
            spin();
        }
    }

    // The change is made on a copy, so the session does not see it until the class has been saved
    // and read back from the store. Saving after the reload would leave the old mode in force.
    void setMode(LectureSession& session, StudentQuestionMode mode) {
        LectureClass lectureClass = session.currentClass();
        lectureClass.settings.studentQuestionMode = mode;
        store->save(lectureClass);
        session.reloadCurrentClass();
    }

    // A fast job as the session makes one for a final line, with a known asker.
    static DetectionJob fastJob(const QString& text, std::optional<SpeakerLabel> asker = {}) {
        // The id is freshly made and belongs to no heard line, so such a job marks no row in the
        // feed and is logged with segments=0. Without a fixed asker, the caller sets askerStart
        // and askerEnd if the speaker is to be found from the audio.
        DetectionJob job;
        job.newest = text;
        job.lane = DetectionLane::fast;
        job.ids = {QUuid::createUuid()};
        job.fixedAsker = std::move(asker);
        return job;
    }
};

// The first question takes the fast lane, the second waits behind it, and the third joins the
// second instead of queuing separately. Three lines therefore cost two requests.
TEST_F(SessionLanesTest, ThirdFastJobMergesIntoTheWaitingOneAndRunsAfterTheFirst) {
    auto session = listening();
    hear(QStringLiteral("Why do cells divide at all?"), true, 1.0, 2.0);
    hear(QStringLiteral("How does DNA copy itself?"), true, 3.0, 4.0);
    // Puts one second between the second and third lines, so that the stage check further down can
    // tell whose times the merged job kept.
    clock.advance(1);
    hear(QStringLiteral("What stops the copying then?"), true, 5.0, 6.0);
    auto fast = engine(QStringLiteral("fast"));
    ASSERT_EQ(fast->requests.size(), 1);
    EXPECT_TRUE(feed->asking);

    // Ending the first reply is what frees the lane and sends the waiting job, so the second
    // request exists as soon as this returns.
    reply(fast->requests[0], {detection(false, false, {}, {})});
    ASSERT_EQ(fast->requests.size(), 2);
    EXPECT_EQ(feed->rows[0].note, QStringLiteral("asked: no question here"));
    EXPECT_TRUE(fast->requests[1].user.contains(QStringLiteral(
        "Speaker: How does DNA copy itself?\nSpeaker: What stops the copying then?")))
        << fast->requests[1].user.toStdString();

    reply(fast->requests[1], {detection(true, false, QStringLiteral("What stops DNA copying?"),
                                        QStringLiteral("Checkpoints."))});
    EXPECT_EQ(fast->requests.size(), 2);
    // The merged job carries the ids of both lines, so one answer marks both rows. The same two
    // ids give segments=2 in the log.
    EXPECT_EQ(feed->rows[1].note, QStringLiteral("answered"));
    EXPECT_EQ(feed->rows[2].note, QStringLiteral("answered"));
    EXPECT_FALSE(feed->asking);
    ASSERT_EQ(session->history().size(), 1);
    const DetectionRecord& record = session->history().first();
    // The newest job's asker range and stages are kept.
    EXPECT_EQ(session->recordAudio().value(record.id), std::make_pair(5.0, 6.0));
    ASSERT_TRUE(record.stages.has_value());
    // The third line was heard and sent at the same clock time, so the difference is 0. Had the
    // merged job kept the stages of the second line, heard one second earlier, the difference
    // would be 1.
    EXPECT_NEAR(record.stages->value(QStringLiteral("requestSent")) -
                    record.stages->value(QStringLiteral("final")),
                0.0, 1e-9);
    EXPECT_TRUE(latencyLines().contains(
        QStringLiteral("detect lane=fast outcome=answered segments=2 early=false forced=false")));
}

// The first routine line goes out at once. The second has to wait both for that reply to end and
// for the gap between routine sends to pass.
TEST_F(SessionLanesTest, HeldRoutineLinesFlushAtDuePlusMarginOnlyWhenNothingIsInFlight) {
    listening();
    hear(QStringLiteral("Today we look at the structure of cells"), true, 0.0, 2.0);
    auto routine = engine(QStringLiteral("routine"));
    ASSERT_EQ(routine->requests.size(), 1);
    // In flight: the next line is held and no flush is scheduled.
    const qsizetype waitsBefore = clock.state->waits.size();
    // While a request is running there is no use in a timer: the end of the reply decides when the
    // held line may go. The number of recorded waits must therefore stay the same here.
    hear(QStringLiteral("The membrane keeps the inside apart"), true, 2.0, 4.0);
    EXPECT_EQ(clock.state->waits.size(), waitsBefore);

    clock.advance(2);
    reply(routine->requests[0], {detection(false, false, {}, {})});
    // Eight seconds after the first send, less the two gone, plus the margin.
    ASSERT_EQ(clock.state->waits.size(), waitsBefore + 1);
    // The sum is 8 - 2 + 0.05 = 6.05 seconds. The margin makes the wait end just after the due
    // time instead of exactly on it.
    EXPECT_NEAR(clock.state->waits.last(), 6.05, 1e-6);
    EXPECT_EQ(routine->requests.size(), 1);
    EXPECT_TRUE(feed->asking == false);

    // Moves the clock by exactly the scheduled wait, to 8.05 seconds after the first send, and the
    // held line then goes out without another line being heard.
    clock.advance(6.05);
    spin();
    ASSERT_EQ(routine->requests.size(), 2);
    EXPECT_TRUE(routine->requests[1].user.contains(
        QStringLiteral("Speaker: The membrane keeps the inside apart")));
}

// A routine job can cover several lines, but its record points at the audio of one. This test
// hands over chosen rows and reads back which range was stored.
TEST_F(SessionLanesTest, RoutineAskerIsTheNewestQuestionLikeLineElseTheLast) {
    auto session = listening();
    hear(QStringLiteral("Cells are the smallest unit of life"), true, 0.0, 1.0);
    hear(QStringLiteral("Why are they so small?"), true, 1.0, 2.0);
    hear(QStringLiteral("Surface and volume matter here"), true, 2.0, 3.0);
    auto routine = engine(QStringLiteral("routine"));
    ASSERT_EQ(routine->requests.size(), 1);
    // Both routine requests are answered before the cases begin, because a job handed to a busy
    // routine lane would not be sent at once.
    reply(routine->requests[0], {detection(false, false, {}, {})});
    clock.advance(10);
    spin();
    // The held third line went out when due; one routine request at a time.
    ASSERT_EQ(routine->requests.size(), 2);
    reply(routine->requests[1], {detection(false, false, {}, {})});

    struct Case {
        QList<int> rows;
        std::pair<double, double> range;
    };
    // Rows 0, 1 and 2 span 0 to 1, 1 to 2 and 2 to 3 seconds. With all three rows the question in
    // row 1 wins over the later statement, giving 1.0 to 2.0. With rows 0 and 2 there is no
    // question, so the last row gives 2.0 to 3.0.
    const QList<Case> cases = {{{0, 1, 2}, {1.0, 2.0}}, {{0, 2}, {2.0, 3.0}}};
    int question = 0;
    for (const Case& c : cases) {
        const qsizetype before = routine->requests.size();
        // Passes a ready decision straight to the lanes, so the test and not the throttle picks
        // the rows.
        session->lanes().handle(RequestThrottle::Decision::send({QString(), c.rows, clock.now()}));
        ASSERT_EQ(routine->requests.size(), before + 1);
        // The number keeps the two question texts different. A repeated text would count as
        // already answered and leave no new record to check.
        reply(routine->requests.last(),
              {detection(true, false, QStringLiteral("Question number %1?").arg(++question),
                         QStringLiteral("Yes."))});
        ASSERT_FALSE(session->history().isEmpty());
        EXPECT_EQ(session->recordAudio().value(session->history().last().id), c.range);
        clock.advance(10);
        spin();
    }
}

// The routine lane sends the rolling summary, the routine notes and the full list of recent
// questions. The fast lane sends recent transcript context, the fast notes and a shorter list, and
// a forced job sends no earlier questions, so that the engine is not told to pass over a question
// it has handled.
TEST_F(SessionLanesTest, PromptArgumentsFollowTheLane) {
    auto session = listening();
    for (int i = 0; i < 5; ++i)
        session->dedup().registerQuestion(QStringLiteral("earlier question %1").arg(i),
                                          clock.now());
    // The summary has to be in place before the line is heard, since the routine prompt is built
    // when the request goes out.
    session->buffer().setRollingSummary(QStringLiteral("We began with cells."));
    hear(QStringLiteral("Cells are the smallest unit of life"), true, 0.0, 1.0);
    const QStringList recent = session->dedup().recentQuestionsText(clock.now(), 5);
    auto routine = engine(QStringLiteral("routine"));
    ASSERT_EQ(routine->requests.size(), 1);
    EXPECT_EQ(routine->requests[0].user,
              Prompts::detectionUser(QStringLiteral("We began with cells."), QString(),
                                     QStringLiteral("Speaker: Cells are the smallest unit of life"),
                                     recent, session->classNotesRoutine(), false));

    struct Case {
        bool forced;
        QStringList handled;
    };
    // Five questions are registered, so mid(2) drops the two at the front and leaves three for an
    // ordinary fast job.
    const QList<Case> cases = {{false, recent.mid(2)}, {true, {}}};
    auto fast = engine(QStringLiteral("fast"));
    for (const Case& c : cases) {
        DetectionJob job = fastJob(QStringLiteral("Speaker: Why?"));
        job.forced = c.forced;
        // Taken before sending, at the same clock time and with the arguments the lane is expected
        // to use, so the text can be compared exactly. The check that it is not empty keeps the
        // comparison from passing on two empty strings.
        const QString context = session->buffer().context(10, clock.now(), {}, 800);
        session->lanes().sendFast(job);
        ASSERT_FALSE(fast->requests.isEmpty());
        EXPECT_FALSE(context.isEmpty());
        EXPECT_EQ(fast->requests.last().user,
                  Prompts::detectionUser(QString(), context, QStringLiteral("Speaker: Why?"),
                                         c.handled, session->classNotesFast(), c.forced));
        // Frees the fast lane for the next case. Otherwise the next job would wait, and the last
        // request would still be that of the earlier case.
        reply(fast->requests.last(), {detection(false, false, {}, {})});
    }
}

// Follows one typed question from the prompt to the island, the history, the store and the log.
// The clock reads 0 when it is asked, 1.5 at the first chunk and 2.5 at the end, and the recorded
// latencies come from those times.
TEST_F(SessionLanesTest, TypedQuestionWhileIdleMakesTheAskEngineAndIsRecordedByteForByte) {
    auto session = idle();
    ASSERT_EQ(engine(QStringLiteral("ask")), nullptr);
    // The last field is what sets the label in the prompt: true gives the "typed this question"
    // wording, and false gives the "dropped this on the notch" wording.
    session->ask(DroppedContent{capital, {}, capital, true});
    auto ask = engine(QStringLiteral("ask"));
    ASSERT_NE(ask, nullptr);
    ASSERT_EQ(ask->requests.size(), 1);
    EXPECT_EQ(ask->requests[0].user,
              Prompts::detectionUser(QString(), QString(),
                                     QStringLiteral("You (typed this question):\n") + capital, {},
                                     session->classNotesFast(), true));
    // The island shows the typed text before any reply has come, since the question is already
    // known.
    EXPECT_EQ(island.calls, QStringList{QStringLiteral("show ") + capital});
    EXPECT_EQ(island.questions.first().askedBy, QStringLiteral("You"));

    clock.advance(1.5);
    reply(ask->requests[0],
          {QStringLiteral("{\"is_question_to_class\": true, \"is_student_question\": false, "
                          "\"question\": \"What is the capital of France?\", \"answer\": \"Par")},
          false);
    clock.advance(1.0);
    ASSERT_TRUE(island.onDismiss);
    // Dismissing in mid-answer does not cancel the request. The rest still streams in, and the
    // record is saved as both shown and dismissed.
    island.onDismiss();
    reply(ask->requests[0], {QStringLiteral("is.\"}")});

    // The question is shown twice: once when it is asked, and again when the reply has delivered
    // its question field. The cut-off "Par" counts as partial, and the closing quote and brace
    // make "Paris." final.
    EXPECT_EQ(
        island.calls,
        (QStringList{QStringLiteral("show ") + capital, QStringLiteral("show ") + capital,
                     QStringLiteral("answer Par partial"), QStringLiteral("answer Paris. final"),
                     QStringLiteral("present ") + capital + QStringLiteral(" | Paris.")}));
    ASSERT_EQ(session->history().size(), 1);
    const DetectionRecord& record = session->history().first();
    // The record carries the time at which the reply ended, 2.5 seconds after the question was
    // typed.
    EXPECT_EQ(record.askedAt, clock.now());
    EXPECT_EQ(record.askedBy, QStringLiteral("You"));
    EXPECT_EQ(record.askedByRole, std::nullopt);
    EXPECT_EQ(record.speakerConfidence, 1.0);
    EXPECT_FALSE(record.isStudentQuestion);
    EXPECT_EQ(record.question, capital);
    EXPECT_EQ(record.answer, QStringLiteral("Paris."));
    EXPECT_EQ(record.latencyToQuestion, 1.5);
    EXPECT_EQ(record.latencyToAnswer, 2.5);
    EXPECT_TRUE(record.dismissed);
    EXPECT_TRUE(record.shown);
    // An idle session has no transcript, so the file name stays empty, and for the same reason no
    // audio range is kept.
    EXPECT_EQ(record.transcriptFile, QString());
    // Stages are seconds counted from "final", which for a typed question is the moment of asking,
    // so nothing passes before requestSent.
    const QMap<QString, double> stages = {{QStringLiteral("final"), 0},
                                          {QStringLiteral("requestSent"), 0},
                                          {QStringLiteral("firstToken"), 1.5},
                                          {QStringLiteral("questionShown"), 1.5},
                                          {QStringLiteral("answerShown"), 2.5}};
    EXPECT_EQ(record.stages, stages);
    EXPECT_TRUE(session->recordAudio().isEmpty());
    EXPECT_EQ(store->loadDetections(session->currentClass().id), QList<DetectionRecord>{record});
    // Compares the whole log, so an extra line would fail the test. The lane is logged as fast
    // even though the engine is the one named "ask", and segments is 0 because no heard line
    // belongs to the job.
    EXPECT_EQ(latencyLines(),
              (QStringList{QStringLiteral("engine=claude model=") +
                               AppSettings::model(AnswerEngine::claudeCLI) +
                               QStringLiteral(" lane=fast final=+0.00s requestSent=+0.00s "
                                              "firstToken=+1.50s questionShown=+1.50s "
                                              "answerShown=+2.50s"),
                           QStringLiteral("detect lane=fast outcome=answered segments=0 "
                                          "early=false forced=true")}));
}

// A listening session already has a fast engine, so no separate "ask" engine is made, and the
// answered question also reaches the transcript writer.
TEST_F(SessionLanesTest, AskWhileListeningUsesTheFastEngineAndWritesTheTranscript) {
    auto session = listening();
    session->ask(DroppedContent{QStringLiteral("see this"), {}, QStringLiteral("see this"), false});
    EXPECT_EQ(engine(QStringLiteral("ask")), nullptr);
    auto fast = engine(QStringLiteral("fast"));
    ASSERT_EQ(fast->requests.size(), 1);
    EXPECT_TRUE(fast->requests[0].user.contains(
        QStringLiteral("You (dropped this on the notch to ask about it):\nsee this")));
    reply(fast->requests[0], {detection(true, false, capital, QStringLiteral("Paris."))});
    ASSERT_EQ(writer->questions.size(), 1);
    EXPECT_EQ(writer->questionLog, writer->questions);
    EXPECT_EQ(writer->questions.first().transcriptFile, QStringLiteral("2026-03-02-0900.md"));
}

TEST_F(SessionLanesTest, AskWhileStartingMakesAnEngineOnDemand) {
    permission->status = MicrophonePermission::Status::notDetermined;
    // Holds the permission request open, which keeps start() suspended and the session in its
    // starting state until release() is called.
    permission->hold = std::make_shared<test::ManualSleep>();
    auto session = idle();
    auto starting = session->start();
    spin();
    ASSERT_EQ(session->state(), SessionState::starting());
    session->ask(DroppedContent{capital, {}, capital, true});
    auto ask = engine(QStringLiteral("ask"));
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->requests.size(), 1);
    // Start must be let through and run to its end, or the test would leave a suspended task
    // behind for TearDown.
    permission->hold->release();
    ASSERT_TRUE(test::runAsync(std::move(starting)).ok());
}

TEST_F(SessionLanesTest, AskingStaysTrueUntilBothLanesAreIdle) {
    auto session = listening();
    hear(QStringLiteral("Cells are the smallest unit of life"), true, 0.0, 1.0);
    hear(QStringLiteral("Why are cells so small?"), true, 1.0, 2.0);
    auto routine = engine(QStringLiteral("routine"));
    auto fast = engine(QStringLiteral("fast"));
    ASSERT_EQ(routine->requests.size(), 1);
    ASSERT_EQ(fast->requests.size(), 1);
    EXPECT_TRUE(feed->asking);
    EXPECT_FALSE(session->lanes().isIdle());
    // The fast lane finishes first, so from here the routine request alone keeps the feed asking.
    reply(fast->requests[0], {detection(false, false, {}, {})});
    EXPECT_TRUE(feed->asking);
    reply(routine->requests[0], {detection(false, false, {}, {})});
    EXPECT_FALSE(feed->asking);
    EXPECT_TRUE(session->lanes().isIdle());
}

// The first chunk breaks off inside the second flag, so the lane cannot decide until the next
// chunk completes "false". It must then end the job by itself.
TEST_F(SessionLanesTest, BothFlagsFalseEndsBeforeTheQuestionArrives) {
    listening();
    hear(QStringLiteral("Why are cells so small?"), true, 1.0, 2.0);
    auto fast = engine(QStringLiteral("fast"));
    ASSERT_EQ(fast->requests.size(), 1);
    reply(fast->requests[0],
          {QStringLiteral("{\"is_question_to_class\": false, \"is_student_question\": fa"),
           QStringLiteral("lse, \"question\": \"")},
          false);
    EXPECT_EQ(feed->rows[0].note, QStringLiteral("asked: no question here"));
    // The test sent no end of reply, so a stopped stream shows that the lane dropped the request
    // early.
    EXPECT_TRUE(fast->requests[0].reply.isStopped());
    EXPECT_TRUE(island.calls.isEmpty());
    EXPECT_FALSE(feed->asking);
}

// An asker counts as a known student only with the student role, a settled label and a confidence
// of at least 0.6. If one of these is missing, the question is shown at full strength, so doubt
// about the speaker does not hide a question.
TEST_F(SessionLanesTest, StudentQuestionsAreSkippedOrDimmedForKnownStudentsOnly) {
    struct Case {
        StudentQuestionMode mode;
        SpeakerLabel asker;
        bool shown;
        bool dimmed;
    };
    const auto student = SpeakerRole::student;
    // The values sit on both sides of the limit: 0.6 is enough and 0.59 is not. A confidence of
    // 0.9 without a settled label is not enough either.
    const QList<Case> cases = {
        {StudentQuestionMode::skip, label(QStringLiteral("Ana"), student, 0.6, true), false, false},
        {StudentQuestionMode::skip, label(QStringLiteral("Ana"), student, 0.59, true), true, false},
        {StudentQuestionMode::skip, label(QStringLiteral("Ana"), student, 0.9, false), true, false},
        {StudentQuestionMode::skip, label(QStringLiteral("You"), std::nullopt, 1.0, true), true,
         false},
        {StudentQuestionMode::dim, label(QStringLiteral("Ana"), student, 0.6, true), true, true},
        {StudentQuestionMode::dim, label(QStringLiteral("Ana"), student, 0.59, true), true, false},
    };
    auto session = listening();
    auto fast = engine(QStringLiteral("fast"));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        setMode(*session, c.mode);
        island.calls.clear();
        island.questions.clear();
        session->lanes().sendFast(fastJob(QStringLiteral("Ana: a question"), c.asker));
        ASSERT_EQ(fast->requests.size(), n + 1);
        // The clock does not move between cases, so each question needs its own text to avoid
        // being dropped as a duplicate.
        reply(fast->requests.last(),
              {detection(false, true, QStringLiteral("Student question %1?").arg(n),
                         QStringLiteral("An answer."))});
        EXPECT_EQ(!island.questions.isEmpty(), c.shown);
        if (c.shown) {
            EXPECT_EQ(island.questions.first().dimmed, c.dimmed);
            EXPECT_EQ(island.presentedDimmed, c.dimmed);
        }
        ++n;
    }
    // A question to the class is never dimmed, whoever asks it.
    island.questions.clear();
    // The mode is still dim from the last case and this asker passes as a known student, so only
    // the question-to-class flag keeps the question bright.
    session->lanes().sendFast(fastJob(QStringLiteral("Ana: a question"),
                                      label(QStringLiteral("Ana"), student, 0.9, true)));
    reply(fast->requests.last(), {detection(true, false, QStringLiteral("Class question?"),
                                            QStringLiteral("An answer."))});
    ASSERT_FALSE(island.questions.isEmpty());
    EXPECT_FALSE(island.questions.first().dimmed);
}

// Jobs are ordered by when they were launched, not by when their replies come. Once a newer job
// has shown its question, an older one is held back, unless the user forced it.
TEST_F(SessionLanesTest, OlderJobIsSupersededUnlessForced) {
    auto session = listening();
    // Routine job 0, then fast job 1 shows its question first.
    hear(QStringLiteral("Cells are the smallest unit of life"), true, 0.0, 1.0);
    hear(QStringLiteral("Why are cells so small?"), true, 1.0, 2.0);
    auto routine = engine(QStringLiteral("routine"));
    auto fast = engine(QStringLiteral("fast"));
    reply(fast->requests[0], {detection(true, false, QStringLiteral("Why are cells small?"),
                                        QStringLiteral("Surface."))});
    reply(routine->requests[0],
          {detection(true, false, QStringLiteral("What is a cell?"), QStringLiteral("A unit."))});
    EXPECT_EQ(feed->rows[0].note, QStringLiteral("asked: a newer question was shown"));
    EXPECT_EQ(island.questions.size(), 2); // shown and presented once each

    // A forced job 2 still shows its question after job 3 showed one.
    clock.advance(10);
    session->forceAnswer(0);
    EXPECT_EQ(feed->rows[0].note, QStringLiteral("asking…"));
    hear(QStringLiteral("Membranes keep the inside apart"), true, 2.0, 3.0);
    ASSERT_EQ(routine->requests.size(), 2);
    reply(routine->requests[1], {detection(true, false, QStringLiteral("What is a membrane?"),
                                           QStringLiteral("A wall."))});
    // Job 2 answers after job 3 has been shown, which is the same situation that silenced job 0,
    // yet being forced lets it through.
    reply(fast->requests[1],
          {detection(true, false, QStringLiteral("What is a cell?"), QStringLiteral("A unit."))});
    EXPECT_EQ(feed->rows[0].note, QStringLiteral("answered"));
    EXPECT_EQ(session->history().last().question, QStringLiteral("What is a cell?"));
}

TEST_F(SessionLanesTest, DuplicateWithinTheWindowIsNotShownUnlessForced) {
    auto session = listening();
    // Registers the question as if it had been handled a minute ago, which is inside the window
    // for duplicates.
    session->dedup().registerQuestion(capital, clock.now().addSecs(-60));
    hear(QStringLiteral("What is the capital of France?"), true, 0.0, 1.0);
    auto fast = engine(QStringLiteral("fast"));
    reply(fast->requests[0], {detection(true, false, capital, QStringLiteral("Paris."))});
    EXPECT_EQ(feed->rows[0].note, QStringLiteral("asked: already answered"));
    EXPECT_TRUE(island.calls.isEmpty());

    session->forceAnswer(0);
    reply(fast->requests[1], {detection(true, false, capital, QStringLiteral("Paris."))});
    EXPECT_EQ(feed->rows[0].note, QStringLiteral("answered"));
    // The suppressed reply left no record, so the one entry comes from the forced request.
    EXPECT_EQ(session->history().size(), 1);
}

// The reply ends without its closing quote and brace. The partial answers can be shown while it
// streams, but the finished text does not parse, so the island is hidden and no record is kept.
TEST_F(SessionLanesTest, UnreadableFinalReplyHidesTheIsland) {
    auto session = listening();
    hear(QStringLiteral("Why are cells so small?"), true, 1.0, 2.0);
    auto fast = engine(QStringLiteral("fast"));
    reply(fast->requests[0],
          {QStringLiteral("{\"is_question_to_class\": true, \"is_student_question\": false, "
                          "\"question\": \"Why small?\", \"answer\": \"Because"),
           QStringLiteral(" of surface")});
    EXPECT_EQ(
        island.calls,
        (QStringList{QStringLiteral("show Why small?"), QStringLiteral("answer Because partial"),
                     QStringLiteral("answer Because of surface partial"), QStringLiteral("hide")}));
    EXPECT_EQ(feed->rows[0].note, QStringLiteral("asked: reply unreadable"));
    EXPECT_TRUE(session->history().isEmpty());
}

// When the whole reply arrives at once there is no partial answer: the question is shown, the
// answer is set as final and then presented, once each.
TEST_F(SessionLanesTest, OneChunkReplyShowsUpdatesOnceAndPresents) {
    listening();
    hear(QStringLiteral("Why are cells so small?"), true, 1.0, 2.0);
    auto fast = engine(QStringLiteral("fast"));
    reply(fast->requests[0],
          {detection(true, false, QStringLiteral("Why small?"), QStringLiteral("Surface."))});
    EXPECT_EQ(island.calls, (QStringList{QStringLiteral("show Why small?"),
                                         QStringLiteral("answer Surface. final"),
                                         QStringLiteral("present Why small? | Surface.")}));
}

TEST_F(SessionLanesTest, FailureAfterTheQuestionFinishesTheIsland) {
    auto session = listening();
    hear(QStringLiteral("Why are cells so small?"), true, 1.0, 2.0);
    auto fast = engine(QStringLiteral("fast"));
    reply(fast->requests[0],
          {QStringLiteral("{\"is_question_to_class\": true, \"is_student_question\": false, "
                          "\"question\": \"Why small?\", \"answer\": \"Bec")},
          false);
    // The stream was left open above so that the failure can hit it after the question is already
    // on the island. The error text then takes the place of the answer and is marked final, so the
    // island does not wait for more.
    fast->requests[0].reply.fail(std::make_exception_ptr(TembrelError::timeout()));
    spin();
    const QString text = TembrelError::timeout().description();
    EXPECT_EQ(island.calls.last(), QStringLiteral("answer ") + text + QStringLiteral(" final"));
    EXPECT_TRUE(island.answerFinal);
    EXPECT_EQ(feed->rows[0].note, QStringLiteral("request failed"));
    EXPECT_TRUE(session->hasWarning());
    EXPECT_EQ(feed->notice, text);
    EXPECT_EQ(session->lastError(), TembrelError::timeout());
}

// A missing tool would fail for each line in the same way, so it is reported in the notice and the
// status while the rows stay without a note. Later lines are still sent.
TEST_F(SessionLanesTest, AMissingToolIsSaidOnceNotOnEveryLine) {
    auto session = listening();
    const TembrelError missing = TembrelError::cliNotFound(QStringLiteral("claude"));
    hear(QStringLiteral("Why are cells so small?"), true, 1.0, 2.0);
    auto fast = engine(QStringLiteral("fast"));
    fast->requests[0].reply.fail(std::make_exception_ptr(missing));
    spin();
    hear(QStringLiteral("How do the cells divide then?"), true, 3.0, 4.0);
    ASSERT_EQ(fast->requests.size(), 2);
    fast->requests[1].reply.fail(std::make_exception_ptr(missing));
    spin();
    EXPECT_EQ(feed->rows[0].note, QString());
    EXPECT_EQ(feed->rows[1].note, QString());
    EXPECT_EQ(feed->notice, missing.description());
    EXPECT_EQ(session->statusDetail(), missing.description());
    EXPECT_TRUE(missing.description().contains(QStringLiteral("set its path")));

    // Any other failure still marks its line.
    hear(QStringLiteral("What is the membrane made of?"), true, 5.0, 6.0);
    ASSERT_EQ(fast->requests.size(), 3);
    fast->requests[2].reply.fail(std::make_exception_ptr(TembrelError::timeout()));
    spin();
    EXPECT_EQ(feed->rows[2].note, QStringLiteral("request failed"));
}

TEST_F(SessionLanesTest, FailureOfATypedQuestionWhileIdleIsShown) {
    auto session = idle();
    session->ask(DroppedContent{capital, {}, capital, true});
    auto ask = engine(QStringLiteral("ask"));
    ask->requests[0].reply.fail(std::make_exception_ptr(TembrelError::cliFailed("boom")));
    spin();
    EXPECT_EQ(island.calls.last(), QStringLiteral("answer ") +
                                       TembrelError::cliFailed("boom").description() +
                                       QStringLiteral(" final"));
    // The same kind of failure sets a warning while listening, but an idle session reports it on
    // the island alone.
    EXPECT_FALSE(session->hasWarning());
}

// A request cancelled by stopping is not a failure: its stream is stopped, its row gets no note
// and nothing goes to the log.
TEST_F(SessionLanesTest, StopCancelsRunningJobsWithoutNotingThem) {
    auto session = listening();
    hear(QStringLiteral("Why are cells so small?"), true, 1.0, 2.0);
    auto fast = engine(QStringLiteral("fast"));
    stop(*session, false);
    spin();
    EXPECT_TRUE(fast->requests[0].reply.isStopped());
    EXPECT_EQ(feed->rows[0].note, QString());
    EXPECT_TRUE(latencyLines().isEmpty());
}

} // namespace

// A student question whose asker becomes a known student while the answer streams.
class SessionLanesSpeakersTest : public SessionLanesTest {
protected:
    void SetUp() override {
        SessionLanesTest::SetUp();
        speakerDetection = true;
    }
    // The session gets a pointer to this. TearDown destroys the session before the members of this
    // class go, so the pointer stays valid for as long as it is used.
    FakeDiarizer diarizer;
};

TEST_F(SessionLanesSpeakersTest, LateSkipHidesTheIsland) {
    m_session = make(&diarizer);
    LectureSession* session = m_session.get();
    setMode(*session, StudentQuestionMode::skip);
    // The stored voice and the span sent later use the same vector, so the match to Ana is certain
    // once the span arrives.
    store->saveProfiles({VoiceProfile::make(QUuid::createUuid(), QStringLiteral("Ana"),
                                            SpeakerRole::student, {1, 0, 0, 0}, 30, clock.now())},
                        session->currentClass().id);
    start(*session);
    // No asker is fixed here, so the speaker is looked up from the range 0 to 1. At first no span
    // covers it, and the question is shown in spite of the skip mode.
    DetectionJob job = fastJob(QStringLiteral("Ana: why?"));
    job.askerStart = 0;
    job.askerEnd = 1;
    session->lanes().sendFast(job);
    auto fast = engine(QStringLiteral("fast"));
    ASSERT_EQ(fast->requests.size(), 1);
    reply(fast->requests[0],
          {QStringLiteral("{\"is_question_to_class\": false, \"is_student_question\": true, "
                          "\"question\": \"Why?\", \"answer\": \"Be")},
          false);
    ASSERT_EQ(island.calls.first(), QStringLiteral("show Why?"));

    DiarizedSpan span;
    span.start = 0;
    span.end = 1;
    span.clusterID = QStringLiteral("A");
    span.embedding = std::vector<float>{1, 0, 0, 0};
    span.quality = 0.9;
    diarizer.handler(DiarizationUpdate{{span}, 5, std::nullopt});
    spin();
    const SpeakerLabel asker = session->asker(job);
    // Confirms that the span really turned the asker into a known student. Without this check, a
    // failure below could come from the matching instead of the lane.
    ASSERT_TRUE(SessionLanes::isKnownStudent(asker))
        << asker.name.toStdString() << " " << asker.confidence << " " << asker.isSettled;

    // The answer is still open after this chunk, so the hide must come from checking the asker
    // again while streaming, not from the end of the reply.
    reply(fast->requests[0], {QStringLiteral("cause")}, false);
    EXPECT_EQ(island.calls.last(), QStringLiteral("hide"));
    EXPECT_TRUE(session->history().isEmpty());
    EXPECT_TRUE(latencyLines().contains(QStringLiteral(
        "detect lane=fast outcome=skipped-student segments=0 early=false forced=false")));
}
