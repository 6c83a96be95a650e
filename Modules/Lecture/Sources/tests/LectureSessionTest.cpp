/*
 * Drives a real LectureSession against the fakes that the SessionTest fixture holds: engines,
 * transcriber, writer, feed, island, clock and microphone permission. A test sets the fakes first,
 * builds a session with make(), runs start, hear and stop, and then reads both the session and
 * what the fakes recorded. The fixture's fakes outlive a single session, so a test that builds
 * several in a loop clears or re-reads them each round. Time moves when the test advances the
 * clock, and a step is held with a ManualSleep, which is how the thresholds and the stops in
 * mid-course are hit exactly.
 */
#include "AppSettings.h"
#include "SessionFakes.h"
#include "TranscriptFolder.h"
#include "TranscriptSessionWriter.h"

#include <QDir>

#include <gmock/gmock.h>

using namespace quorb;
using namespace quorb::lecture;
using namespace quorb::lecture::fakes;
using testing::ElementsAre;

namespace {

using Kind = SessionState::Kind;

// A missing value comes back as an empty string instead of failing here; it then parses to a null
// id, which equals no class's id, so the comparison in the test fails cleanly.
QString savedClassID() {
    return AppSettings::lectureDefaults()
        ->stringValue(AppSettings::Keys::currentClassID)
        .value_or(QString());
}

// The words are joined by single spaces, so words(60) is 60 × 4 letters plus 59 spaces, 299
// characters: more than the 200 above which a stop asked to summarize makes a summary.
QString words(int count) {
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("word");
    return list.join(u' ');
}

class LectureSessionTest : public SessionTest {};

TEST_F(LectureSessionTest, ConstructionRestoresTheRememberedClassOrMakesGeneral) {
    {
        auto session = make();
        EXPECT_EQ(session->currentClass().name, QStringLiteral("General"));
        EXPECT_EQ(store->list().size(), 1);
        // Both sides are compared as ids, not as text, so it does not matter whether the setting
        // is written with braces.
        EXPECT_EQ(QUuid::fromString(savedClassID()), session->currentClass().id);
        EXPECT_EQ(session->state(), SessionState::idle());
        EXPECT_EQ(session->heardLine(), QStringLiteral("Nothing heard yet"));
    }
    // The store now holds General, made by the first session, and Biology. Biology comes first by
    // name, which is what the last check below relies on.
    const LectureClass biology = store->create(QStringLiteral("Biology"));
    AppSettings::lectureDefaults()->setValue(AppSettings::Keys::currentClassID,
                                             biology.id.toString(QUuid::WithoutBraces));
    EXPECT_EQ(make()->currentClass().id, biology.id);
    // An id no class has falls back on the first class by name.
    AppSettings::lectureDefaults()->setValue(AppSettings::Keys::currentClassID,
                                             QStringLiteral("not an id"));
    EXPECT_EQ(make()->currentClass().name, QStringLiteral("Biology"));
}

TEST_F(LectureSessionTest, StartAndStopWalkTheStatesAndReleaseEverything) {
    auto session = make();
    QList<std::pair<Kind, QString>> seen;
    // Starting and stopping are over by the time the helpers return, so they can be seen only from
    // inside the callback. Kind and detail are taken together to show that the text already fits
    // the state when the change is announced.
    session->onChange = [&] { seen << std::pair{session->state().kind, session->statusDetail()}; };
    start(*session);
    EXPECT_EQ(session->state(), SessionState::listening());
    EXPECT_EQ(session->statusDetail(), QStringLiteral("Listening — General"));
    EXPECT_TRUE(seen.contains(std::pair{Kind::starting, QStringLiteral("Starting…")}));
    // The order of creation matters to the other tests too: index 0 is the routine lane, which
    // warms up and writes summaries, and index 1 is the fast lane. The size is asserted first
    // because both are indexed right after.
    ASSERT_EQ(engines.size(), 2);
    EXPECT_EQ(engines[0]->lane, QStringLiteral("routine"));
    EXPECT_EQ(engines[1]->lane, QStringLiteral("fast"));
    EXPECT_EQ(engines[0]->warmUps, 1);
    EXPECT_TRUE(feed->listening);
    EXPECT_EQ(feed->className, QStringLiteral("General"));

    hear(QStringLiteral("Today we look at cells."), true, 0.5, 2.0);
    EXPECT_THAT(writer->lines, ElementsAre(QStringLiteral("Speaker: Today we look at cells.")));
    EXPECT_EQ(feed->rows.at(0).speaker, QStringLiteral("Speaker"));

    // Cleared so that what is found below comes from the stop and not from the start.
    seen.clear();
    stop(*session, true);
    EXPECT_TRUE(seen.contains(std::pair{Kind::stopping, QStringLiteral("Stopping…")}));
    EXPECT_EQ(session->state(), SessionState::idle());
    EXPECT_EQ(session->statusDetail(), QString());
    EXPECT_EQ(transcriber->stops, 1);
    EXPECT_FALSE(transcriber->alive);
    EXPECT_EQ(island.hides, 1);
    EXPECT_EQ(lanes->resets, 1);
    EXPECT_FALSE(feed->listening);
    // 23 characters: no summary, but the transcript is finalized with the engine line.
    EXPECT_TRUE(writer->finalized);
    EXPECT_FALSE(writer->summary.has_value());
    EXPECT_THAT(writer->timing, ElementsAre(QStringLiteral("Engine: Claude CLI, model sonnet")));
    EXPECT_EQ(engines[0]->shutdowns, 1);
    EXPECT_EQ(engines[1]->shutdowns, 1);
    // The summary was not merely dropped: the routine engine got no request at all.
    EXPECT_TRUE(engines[0]->completeUsers.isEmpty());
    EXPECT_EQ(session->answerer(), nullptr);
}

TEST_F(LectureSessionTest, StartWhileBusyAndStopWhileIdleChangeNothing) {
    auto session = make();
    // A stop that asks for a summary is used here, the variant with the most to do, and even that
    // must announce nothing when the session is idle.
    stop(*session, true);
    EXPECT_EQ(changes, 0);
    start(*session);
    // The first start announces its own changes; the counter goes back to zero so that it counts
    // the second one alone.
    changes = 0;
    start(*session);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(engines.size(), 2);
    EXPECT_EQ(transcriber->made, 1);
    stop(*session, false);
}

TEST_F(LectureSessionTest, AskEngineOutlivesListeningUntilShutDown) {
    auto session = make();
    // With no ask engine set, shutting down is still a valid call that completes without an error.
    ASSERT_TRUE(test::runAsync(session->shutdownEngines()).ok());
    // An ask engine from before is shut down when listening starts, without waiting for it.
    auto ask = std::make_shared<FakeAnswerer>(QStringLiteral("ask"));
    session->setAskAnswerer(ask);
    start(*session);
    EXPECT_EQ(ask->shutdowns, 1);
    EXPECT_EQ(session->askAnswerer(), nullptr);
    stop(*session, false);
    // The lanes' engines are the stop's business, not shutdownEngines'.
    auto later = std::make_shared<FakeAnswerer>(QStringLiteral("ask"));
    session->setAskAnswerer(later);
    ASSERT_TRUE(test::runAsync(session->shutdownEngines()).ok());
    EXPECT_EQ(later->shutdowns, 1);
    EXPECT_EQ(session->askAnswerer(), nullptr);
    // Still 1, from the stop. A second shutdown of a lane's engine by shutdownEngines would make
    // it 2.
    EXPECT_EQ(engines[0]->shutdowns, 1);
}

TEST_F(LectureSessionTest, RefusedMicrophone) {
    struct Case {
        MicrophonePermission::Status status;
        bool grant;
        int requests;
        Kind state;
    };
    using Status = MicrophonePermission::Status;
    // The first two rows would grant the permission if asked, yet expect no request and an error:
    // a status already decided is final. Only an undetermined status leads to a request, exactly
    // one, and its answer decides between error and listening.
    for (const Case& c : {Case{Status::denied, true, 0, Kind::error},
                          Case{Status::restricted, true, 0, Kind::error},
                          Case{Status::notDetermined, false, 1, Kind::error},
                          Case{Status::notDetermined, true, 1, Kind::listening}}) {
        permission->status = c.status;
        permission->grant = c.grant;
        permission->requests = 0;
        // The fixture keeps the engines of earlier rounds. Without this, the check that a refusal
        // creates none would depend on the order of the rows.
        engines.clear();
        auto session = make();
        start(*session);
        EXPECT_EQ(permission->requests, c.requests);
        EXPECT_EQ(session->state().kind, c.state);
        if (c.state == Kind::error) {
            EXPECT_EQ(session->lastError(), TembrelError::micDenied());
            EXPECT_EQ(session->statusDetail(), TembrelError::micDenied().description());
            EXPECT_FALSE(session->statusDetail().contains(QStringLiteral("System Settings")));
            EXPECT_TRUE(engines.isEmpty());
        } else {
            stop(*session, false);
        }
    }
}

// The missing input is noticed only after the engines and the writer exist, so this failure has
// something to undo: each engine is shut down once and the transcript is discarded, not finalized.
TEST_F(LectureSessionTest, NoInputLeavesNothingBehind) {
    micPresent = false;
    auto session = make();
    start(*session);
    EXPECT_EQ(session->state(),
              SessionState::error(QStringLiteral("No microphone input available.")));
    EXPECT_EQ(session->statusDetail(), QStringLiteral("No microphone input available."));
    // The message is a plain text and not one of the TembrelError values, so the state carries it
    // while lastError stays empty.
    EXPECT_FALSE(session->lastError().has_value());
    EXPECT_FALSE(transcriber->alive);
    ASSERT_TRUE(writer);
    EXPECT_TRUE(writer->discarded);
    EXPECT_FALSE(writer->finalized);
    EXPECT_EQ(session->answerer(), nullptr);
    EXPECT_EQ(session->fastAnswerer(), nullptr);
    EXPECT_EQ(engines[0]->shutdowns, 1);
    EXPECT_EQ(engines[1]->shutdowns, 1);
    // The session has let go of its writer; the fixture's own pointer is what still allows the
    // checks on it above.
    EXPECT_EQ(session->writer(), nullptr);
    // An error state can be started again.
    micPresent = true;
    start(*session);
    EXPECT_EQ(session->state(), SessionState::listening());
    stop(*session, false);
}

// A Listen that cannot start leaves no transcript behind, however often it is tried; one that
// starts keeps its own.
TEST_F(LectureSessionTest, AFailedListenLeavesNoTranscriptFile) {
    SessionServices s = services();
    // The real writer replaces the fake one, because only it touches the disk. That is also why
    // the session is built by hand here instead of through make().
    s.makeWriter = [](const QString& name, const QString& folder, const QDateTime& at) {
        return std::make_unique<TranscriptSessionWriter>(name, folder, at);
    };
    LectureSession session(
        *store, island, nullptr,
        [](const QString& lane) { return std::make_shared<FakeAnswerer>(lane); }, s);
    const QDir folder(TranscriptFolder::path(session.currentClass().folderName()));
    const auto transcripts = [&] {
        // The folder is listed anew at each call. System adds special files and dangling links to
        // the ordinary files, so a leftover of that sort would count too.
        return folder.entryList({QStringLiteral("*.md")}, QDir::Files | QDir::System);
    };
    micPresent = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        start(session);
        EXPECT_EQ(session.state().kind, Kind::error);
    }
    EXPECT_TRUE(transcripts().isEmpty()) << transcripts().join(u' ').toStdString();

    micPresent = true;
    start(session);
    EXPECT_EQ(session.state(), SessionState::listening());
    stop(session, false);
    // Exactly one after four starts: the three failed ones added nothing, and the stop without a
    // summary kept the file of the one that worked.
    EXPECT_EQ(transcripts().size(), 1);
}

TEST_F(LectureSessionTest, WriterOrTranscriberFailureGoesDownTheFailurePath) {
    // The writer is made before the transcriber. When it throws, the text of the exception becomes
    // the error message and no transcriber is made, hence the 0 below.
    writerError = std::make_exception_ptr(std::runtime_error("Disk full"));
    auto session = make();
    start(*session);
    EXPECT_EQ(session->state(), SessionState::error(QStringLiteral("Disk full")));
    EXPECT_EQ(transcriber->made, 0);

    writerError = nullptr;
    // Now the writer succeeds and the next step throws. The same session is started again from its
    // error state, and the writer checked below is the one of this second attempt.
    transcriber->startError =
        std::make_exception_ptr(TembrelError::speechUnavailable(QStringLiteral("no model")));
    start(*session);
    EXPECT_EQ(session->state(),
              SessionState::error(
                  TembrelError::speechUnavailable(QStringLiteral("no model")).description()));
    EXPECT_TRUE(writer->discarded);
    EXPECT_FALSE(transcriber->alive);
}

TEST_F(LectureSessionTest, WarmUpFailureWarnsWhileListening) {
    // Only the routine engine's warm-up fails. That does not prevent a start: the session listens,
    // and the error shows as a warning whose description takes the place of the usual "Listening"
    // detail.
    routineWarmUpError =
        std::make_exception_ptr(TembrelError::cliNotFound(QStringLiteral("claude")));
    auto session = make();
    start(*session);
    EXPECT_EQ(session->state(), SessionState::listening());
    EXPECT_TRUE(session->hasWarning());
    EXPECT_EQ(session->lastError(), TembrelError::cliNotFound(QStringLiteral("claude")));
    EXPECT_EQ(session->statusDetail(),
              TembrelError::cliNotFound(QStringLiteral("claude")).description());
    stop(*session, false);
    // The next start clears the warning.
    routineWarmUpError = nullptr;
    start(*session);
    EXPECT_FALSE(session->hasWarning());
    stop(*session, false);
}

TEST_F(LectureSessionTest, StopDuringStartingNeverEndsListening) {
    // Stopped while the transcriber starts, then while the permission is asked.
    transcriber->holdStart = std::make_shared<test::ManualSleep>();
    auto session = make();
    // The task is kept and not awaited. It has run up to the held transcriber when the call
    // returns, so the session stands in the starting state with its engines and writer made.
    auto starting = session->start();
    EXPECT_EQ(session->state(), SessionState::starting());
    // The stop completes while the start is still suspended, so it cannot be waiting for the start
    // to finish.
    ASSERT_TRUE(test::runAsync(session->stop(true)).ok());
    EXPECT_EQ(session->state(), SessionState::idle());
    // Only now does the start go on, into a session that is idle again. It has to notice that and
    // leave the state alone; otherwise the microphone would be open after the user had stopped.
    transcriber->holdStart->release();
    ASSERT_TRUE(test::runAsync(std::move(starting)).ok());
    EXPECT_EQ(session->state(), SessionState::idle());
    EXPECT_FALSE(transcriber->alive);
    // Discarded although the stop asked for a summary, since listening never began.
    EXPECT_TRUE(writer->discarded);
    EXPECT_EQ(session->answerer(), nullptr);
    // Both the stop and the resumed start could clean up. The count of 1 shows that the engines
    // are not shut down twice.
    EXPECT_EQ(engines[0]->shutdowns, 1);

    // A new start after that works as usual.
    transcriber->holdStart.reset();
    start(*session);
    EXPECT_EQ(session->state(), SessionState::listening());
    stop(*session, false);
}

TEST_F(LectureSessionTest, StreamEndingByItselfStopsWithoutSummaryIntoError) {
    auto session = make();
    start(*session);
    // 299 characters would be enough for a summary, so its absence below is due to the way the
    // session ended and not to the length.
    hear(words(60), true, 0, 20);
    // Ends the stream of results with no stop requested. The session reacts when its reading task
    // resumes, so the test has to turn the event loop until the error state appears.
    transcriber->writer.finish();
    ASSERT_TRUE(test::spinUntil([&] { return session->state().kind == Kind::error; }));
    EXPECT_EQ(session->state(),
              SessionState::error(QStringLiteral("Transcription stopped unexpectedly.")));
    EXPECT_EQ(session->statusDetail(), QStringLiteral("Transcription stopped unexpectedly."));
    EXPECT_TRUE(writer->finalized);
    EXPECT_FALSE(writer->summary.has_value());
    EXPECT_EQ(engines[0]->shutdowns, 1);

    // With a failure the message is the transcriber's.
    start(*session);
    // Set before the stream finishes, so that it is in place when the session looks for the
    // reason.
    transcriber->failure =
        std::make_exception_ptr(TembrelError::speechUnavailable(QStringLiteral("gone")));
    transcriber->writer.finish();
    ASSERT_TRUE(test::spinUntil([&] { return session->state().kind == Kind::error; }));
    EXPECT_EQ(session->statusDetail(),
              TembrelError::speechUnavailable(QStringLiteral("gone")).description());
}

TEST_F(LectureSessionTest, HeardLineAtItsLimits) {
    auto session = make();
    start(*session);
    const QString text44 = QString(44, u'a');
    const QString text45 = QStringLiteral("b") + QString(44, u'a');
    hear(text44, false);
    // Ages are cut to whole seconds: 20.9 shows as 20 and still counts as recent. The next 0.1
    // makes it 21, and the line changes to its other wording.
    clock.advance(20.9);
    EXPECT_EQ(session->heardLine(), QStringLiteral("Heard 20 s ago: “%1”").arg(text44));
    clock.advance(0.1);
    EXPECT_EQ(session->heardLine(), QStringLiteral("Nothing heard for 21 s"));
    // One character over the limit of 44: the leading "b" goes, an ellipsis takes its place and
    // the last 44 characters stay. Hearing something also sets the age back to 0.
    hear(text45, false);
    EXPECT_EQ(session->heardLine(), QStringLiteral("Heard 0 s ago: “…%1”").arg(QString(44, u'a')));
    stop(*session, false);
}

TEST_F(LectureSessionTest, FinalSummaryOnlyAboveTwoHundredCharacters) {
    // The limit is on the spoken text alone. With "Speaker: " counted, the first length would be
    // 209 and would get a summary as well.
    for (const int length : {200, 201}) {
        // Makes index 0 the routine engine of this round's session.
        engines.clear();
        auto session = make();
        start(*session);
        hear(QString(length, u'x'), true, 0, 5);
        QStringList details;
        // The summarizing detail lasts only while the stop runs, so it is collected from the
        // announcements.
        session->onChange = [&] { details << session->statusDetail(); };
        stop(*session, true);
        EXPECT_EQ(details.contains(QStringLiteral("Summarizing…")), length == 201);
        EXPECT_EQ(writer->summary.has_value(), length == 201);
        EXPECT_EQ(engines[0]->completeUsers.size(), length == 201 ? 1 : 0);
    }
    // The key points of the 201 run went into the class memory.
    const ClassMemory memory = store->loadMemory(make()->currentClass().id);
    ASSERT_EQ(memory.lectures.size(), 1);
    EXPECT_EQ(memory.lectures[0].keyPoints, QStringLiteral("- Cells divide.\n- DNA copies."));
}

TEST_F(LectureSessionTest, FinalSummaryTextAndFailures) {
    // One row gives what the engine answers, or throws, and then the beginning of the written
    // summary and whether the class memory gains a lecture.
    struct Case {
        QString reply;
        std::exception_ptr error;
        QString start;
        bool remembered;
    };
    // Only a reply with the key points heading is remembered. Prose without it is still written to
    // the transcript, and a timeout leaves a line saying that the summary is unavailable, so the
    // memory never takes in an error text.
    const Case cases[] = {
        {QStringLiteral("## Key points\n\n- A"), nullptr, QStringLiteral("## Key points\n\n- A"),
         true},
        {QStringLiteral("Just prose."), nullptr, QStringLiteral("Just prose."), false},
        {{},
         std::make_exception_ptr(TembrelError::timeout()),
         QStringLiteral("## Key points\n\n_Summary unavailable: ") +
             TembrelError::timeout().description() + QStringLiteral("_"),
         false},
    };
    for (const Case& c : cases) {
        // Has to be set before the session starts, because engines are configured as they are
        // created.
        prepareEngine = [&](FakeAnswerer& engine) {
            engine.reply = c.reply;
            engine.completeError = c.error;
        };
        auto session = make();
        // All rows share one class and its memory grows from row to row, so the difference is
        // checked and not the total.
        const int before = int(store->loadMemory(session->currentClass().id).lectures.size());
        start(*session);
        hear(QString(300, u'y'), true, 0, 5);
        stop(*session, true);
        ASSERT_TRUE(writer->summary.has_value());
        // The questions section follows whatever came before it, the failure line included.
        EXPECT_EQ(*writer->summary,
                  c.start + QStringLiteral("\n\n## Questions asked\n\n_None detected._\n"));
        const int after = int(store->loadMemory(session->currentClass().id).lectures.size());
        EXPECT_EQ(after - before, c.remembered ? 1 : 0) << c.start.toStdString();
    }
}

// A turn-off or quit waits for a stop under way, but no longer than its bound, counted from when
// it asks: what the stop still waits for then is given up, also the last results when they are
// what holds it, and a summary still being made is cut off and written as unavailable.
TEST_F(LectureSessionTest, AwaitingAStopEndsItWithinItsBound) {
    enum class Held { nothing, summary, lastResults };
    struct Case {
        const char* name;
        Held held;
        bool summaryInTime;
    };
    const QString cutOff = QStringLiteral("## Key points\n\n_Summary unavailable: ") +
                           TembrelError::timeout().description() + QStringLiteral("_");
    for (const Case& c : {Case{"summary in time", Held::summary, true},
                          Case{"summary too late", Held::summary, false},
                          Case{"last results too late", Held::lastResults, false}}) {
        SCOPED_TRACE(c.name);
        const auto hold = std::make_shared<test::ManualSleep>();
        // The hold is captured by value, so each engine shares ownership of it and it stays valid
        // for as long as an engine may wait on it.
        prepareEngine = [hold](FakeAnswerer& engine) { engine.hold = hold; };
        // Null lets the transcriber stop at once. In the last row both holds are in place, so the
        // stop gets stuck before it can even ask for the summary.
        transcriber->holdStop =
            c.held == Held::lastResults ? std::make_shared<test::ManualSleep>() : nullptr;
        auto session = make();
        const qsizetype before = store->loadMemory(session->currentClass().id).lectures.size();
        start(*session);
        hear(QString(300, u'y'), true, 0, 5);
        auto stopping = session->stop(true);
        // The test goes on only once the stop has reached the step that is held. Otherwise the
        // clock could be advanced before there was anything to give up.
        if (c.held == Held::summary)
            ASSERT_TRUE(test::spinUntil(
                [&] { return session->statusDetail() == QStringLiteral("Summarizing…"); }));
        else
            ASSERT_TRUE(test::spinUntil([&] { return transcriber->holdStop->waiting == 1; }));

        bool waited = false;
        // The lambda captures nothing on purpose. The closure is a temporary that is gone after
        // this statement, while parameters are copied into the coroutine's frame and survive its
        // suspension.
        auto waiting = [](LectureSession* s, bool* done) -> QCoro::Task<void> {
            const QString engineTimedOut;
            co_await s->awaitStop(20, engineTimedOut);
            *done = true;
        }(session.get(), &waited);
        // 19 of the 20 seconds have passed: events are processed so that a wait ending too early
        // would show, and the transcript must still be open.
        clock.advance(19);
        QCoreApplication::processEvents();
        EXPECT_FALSE(waited);
        EXPECT_FALSE(writer->finalized);
        // Either the summary arrives at 19 seconds, or the clock goes to 21, past the bound.
        if (c.summaryInTime)
            hold->release();
        else
            clock.advance(2);
        ASSERT_TRUE(test::runAsync(std::move(waiting)).ok());
        EXPECT_TRUE(waited);
        EXPECT_EQ(session->state(), SessionState::idle());
        EXPECT_TRUE(writer->finalized);
        ASSERT_TRUE(writer->summary.has_value());
        EXPECT_EQ(writer->summary->startsWith(cutOff), !c.summaryInTime)
            << writer->summary->toStdString();
        EXPECT_TRUE(writer->summary->contains(QStringLiteral("## Questions asked")));
        EXPECT_EQ(store->loadMemory(session->currentClass().id).lectures.size() - before,
                  c.summaryInTime ? 1 : 0);
        // The stop's own task ends as well, even in the last row, where the transcriber is still
        // held at this point.
        ASSERT_TRUE(test::runAsync(std::move(stopping)).ok());
        if (transcriber->holdStop)
            transcriber->holdStop->release();
    }
}

TEST_F(LectureSessionTest, RollingSummaryAtItsThresholds) {
    {
        // A lecture shorter than 240 s gets none, however much is said.
        auto session = make();
        start(*session);
        // One second short of the 240, with twice the characters needed: the length alone does not
        // start a refresh.
        clock.advance(239);
        hear(QString(3000, u'a'), true, 0, 10);
        EXPECT_TRUE(engine(QStringLiteral("routine"))->completeUsers.isEmpty());
        stop(*session, false);
    }
    // "Speaker: " counts: 1490 letters make 1499 characters, 1491 make 1500.
    for (const int letters : {1490, 1491}) {
        auto session = make();
        start(*session);
        // Exactly 240 seconds is enough, so the outcome of the two rounds depends only on the
        // character count, where 1500 is enough and 1499 is not.
        clock.advance(240);
        hear(QString(letters, u'a'), true, 0, 10);
        EXPECT_EQ(engine(QStringLiteral("routine"))->completeUsers.size(), letters == 1491 ? 1 : 0);
        stop(*session, false);
    }

    auto session = make();
    start(*session);
    auto routine = engine(QStringLiteral("routine"));
    routine->reply = QStringLiteral("So far: cells.");
    // Keeps the first refresh open while more is heard. Its lines were fixed when it began, so
    // what comes now must wait for the next one.
    routine->hold = std::make_shared<test::ManualSleep>();
    clock.advance(240);
    hear(QString(1600, u'a'), true, 0, 10);
    ASSERT_EQ(routine->completeUsers.size(), 1);
    // While it runs, no second refresh starts.
    hear(QString(2000, u'c'), true, 11, 20);
    EXPECT_EQ(routine->completeUsers.size(), 1);
    routine->hold->release();
    QCoreApplication::processEvents();
    EXPECT_EQ(session->buffer().rollingSummary(), QStringLiteral("So far: cells."));
    // The next one waits 240 s and folds in only the lines added after the first began.
    hear(QString(2000, u'd'), true, 20, 30);
    EXPECT_EQ(routine->completeUsers.size(), 1);
    // Enough characters were already waiting, 2000 of "c" and 2000 of "d"; only the time was
    // lacking. That is why a single letter now sets off the second refresh.
    clock.advance(240);
    hear(QStringLiteral("e"), true, 30, 31);
    ASSERT_EQ(routine->completeUsers.size(), 2);
    // The request carries the earlier summary in place of the lines it covers. The "c" line was
    // heard while the first refresh ran, so it must not be lost; the "a" line is already folded in
    // and must not be sent again.
    EXPECT_TRUE(routine->completeUsers[1].contains(QStringLiteral("So far: cells.")));
    EXPECT_TRUE(routine->completeUsers[1].contains(QStringLiteral("cccc")));
    EXPECT_FALSE(routine->completeUsers[1].contains(QStringLiteral("aaaa")));
    routine->hold->release();
    stop(*session, false);
}

TEST_F(LectureSessionTest, DismissMarksTheRecordOnce) {
    auto session = make();
    DetectionRecord record;
    record.id = QUuid::createUuid();
    record.askedAt = clock.now();
    record.question = QStringLiteral("Why?");
    // The record goes into both the store and the session's history, since a dismissal has to mark
    // both copies.
    store->appendDetection(record, session->currentClass().id);
    session->mutableHistory() << record;
    session->onScreen() = std::pair{record.id, false};
    island.onDismiss();
    EXPECT_TRUE(session->history()[0].dismissed);
    EXPECT_TRUE(store->loadDetections(session->currentClass().id)[0].dismissed);
    // Puts the stored mark back by hand. If the second dismissal still acted on the record, it
    // would set the mark again, so the false below proves that the first one used up the entry on
    // screen.
    store->updateDetection(record.id, session->currentClass().id,
                           [](DetectionRecord& r) { r.dismissed = false; });
    island.onDismiss();
    EXPECT_FALSE(store->loadDetections(session->currentClass().id)[0].dismissed);
}

} // namespace
