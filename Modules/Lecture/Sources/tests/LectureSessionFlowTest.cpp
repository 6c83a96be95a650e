// Transcript events and early firing, class times, speaker labels and voiceprints.
#include "Classes/ClassScheduler.h"
#include "SessionFakes.h"

#include <QDir>
#include <QFileInfo>

#include <gmock/gmock.h>

using namespace quorb;
using namespace quorb::lecture;
using namespace quorb::lecture::fakes;

namespace {

using Kind = SessionState::Kind;

// Drives a LectureSession on a hand-moved clock and checks what it passes to its collaborators.
// Heard lines go in as partials or finals, and come out as jobs and decisions on the lanes, rows
// in the feed and lines in the writer. The class time tests set the clock to a point in a weekly
// schedule and watch which class is selected and how many transcribers are made. The speaker tests
// push diarization results in by hand and follow them to row labels and stored voiceprints. Delays
// pass only when a test moves the clock, so each limit can be checked on both sides.
const QString question = QStringLiteral("What is the capital of France?");

// Each test begins with a session that is already listening.
class TranscriptFlowTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        session = make();
        start(*session);
    }
    // The guard covers a set-up that failed before the session was made and a session that is no
    // longer busy.
    void TearDown() override {
        if (session && session->isBusy())
            stop(*session, false);
    }
    std::unique_ptr<LectureSession> session;
};

TEST_F(TranscriptFlowTest, QuestionMarkFiresAtOnceAndAnAnsweredEarlyJobCoversTheFinal) {
    hear(QStringLiteral("What is the capital"), false, 0, 1);
    // Without a question mark the partial has to wait for a pause, and the clock has not moved.
    EXPECT_TRUE(lanes->fast.isEmpty());
    hear(question, false, 0, 2);
    ASSERT_EQ(lanes->fast.size(), 1);
    const DetectionJob early = lanes->fast[0];
    EXPECT_TRUE(early.isEarly);
    EXPECT_EQ(early.newest, QStringLiteral("Speaker: ") + question);
    // A partial has no segment in the buffer yet, so an early job can name its line only by its
    // text.
    EXPECT_TRUE(early.segmentIndices.isEmpty());
    EXPECT_EQ(early.askerEnd, 2);
    EXPECT_TRUE(early.stages.volatileSeen.has_value());
    EXPECT_TRUE(early.stages.speechEnd.has_value());
    EXPECT_EQ(feed->partial, question);

    // The lane only records jobs, so the test reports the outcome itself. Reporting it before the
    // final arrives is what lets the final be covered straight away.
    session->noteJobFinished(early, DetectionOutcome::answered);
    // Other letter case still matches; no second request, the row says "answered".
    hear(question.toLower(), true, 0, 2.2);
    EXPECT_EQ(lanes->fast.size(), 1);
    EXPECT_TRUE(lanes->decisions.isEmpty());
    EXPECT_EQ(feed->rows.at(0).note, QStringLiteral("answered"));
    EXPECT_EQ(feed->partial, QString());
    // The covered final also ends the early job's claim, leaving the session free for the next
    // question.
    EXPECT_FALSE(session->early().earlyJobID());
}

// Both outcomes run in one session, so the second pass also shows that the first left nothing
// behind. An answered early job absorbs the held final; one that found no question releases it as
// an ordinary job.
TEST_F(TranscriptFlowTest, FinalDuringARunningEarlyJobIsHeldThenDecidedByItsOutcome) {
    for (const auto outcome : {DetectionOutcome::answered, DetectionOutcome::noQuestion}) {
        lanes->fast.clear();
        hear(question, false);
        ASSERT_EQ(lanes->fast.size(), 1);
        const DetectionJob early = lanes->fast[0];
        hear(question, true);
        EXPECT_EQ(lanes->fast.size(), 1);
        // Segments and feed rows share their index. The buffer keeps growing over the passes, so
        // the row is 0 in the first and 1 in the second.
        const int row = int(session->buffer().segments().size()) - 1;
        ASSERT_TRUE(session->early().deferredFinal());
        session->noteJobFinished(early, outcome);
        if (outcome == DetectionOutcome::answered) {
            EXPECT_EQ(lanes->fast.size(), 1);
            EXPECT_EQ(feed->rows.at(row).note, QStringLiteral("answered"));
        } else {
            // The first job is the early one, the second is the held final, sent now with its
            // segment index because nobody has answered it.
            ASSERT_EQ(lanes->fast.size(), 2);
            EXPECT_FALSE(lanes->fast[1].isEarly);
            EXPECT_EQ(lanes->fast[1].segmentIndices, QList<int>{row});
            EXPECT_EQ(feed->rows.at(row).note, QString());
        }
    }
}

TEST_F(TranscriptFlowTest, PauseFiresAfterSevenTenthsOfASecond) {
    const QString partial = QStringLiteral("so what is the capital of france");
    hear(partial, false);
    clock.advance(0.69);
    EXPECT_TRUE(lanes->fast.isEmpty());
    clock.advance(0.01);
    ASSERT_EQ(lanes->fast.size(), 1);
    EXPECT_EQ(lanes->fast[0].newest, QStringLiteral("Speaker: ") + partial);
    hear(partial, true);

    // A newer question-like partial within the pause starts the wait again.
    lanes->fast.clear();
    hear(QStringLiteral("and why is the sky blue"), false);
    clock.advance(0.5);
    hear(QStringLiteral("and why is the sky so blue"), false);
    // One second has passed since the first partial but only 0.5 s since the second. The 0.2 s
    // below brings the second to its 0.7 s, and the job carries the newer text.
    clock.advance(0.5);
    EXPECT_TRUE(lanes->fast.isEmpty());
    clock.advance(0.2);
    ASSERT_EQ(lanes->fast.size(), 1);
    EXPECT_EQ(lanes->fast[0].newest, QStringLiteral("Speaker: and why is the sky so blue"));
    hear(QStringLiteral("and why is the sky so blue"), true);

    // A newer partial that no longer qualifies prevents the firing.
    lanes->fast.clear();
    hear(QStringLiteral("so how does this work"), false);
    clock.advance(0.3);
    hear(QStringLiteral("so how does this work. It works"), false);
    hear(QStringLiteral("It works"), false);
    // Well past 0.7 s for all three partials, so a wait left over from the first one would have
    // fired by now.
    clock.advance(1);
    EXPECT_TRUE(lanes->fast.isEmpty());
}

TEST_F(TranscriptFlowTest, FinalLinesBecomeSegmentsRowsAndJobs) {
    // A short greeting is written and shown, but goes neither to the fast lane nor to a decision.
    hear(QStringLiteral("Good morning everyone"), true, 0, 1.5);
    EXPECT_EQ(writer->lines.size(), 1);
    EXPECT_EQ(feed->rows.size(), 1u);
    EXPECT_TRUE(lanes->fast.isEmpty());
    EXPECT_TRUE(lanes->decisions.isEmpty());

    hear(QStringLiteral("Today we study the cell cycle"), true, 2, 4);
    ASSERT_EQ(lanes->decisions.size(), 1);
    EXPECT_TRUE(lanes->decisions[0].isSend());
    // The batch holds only segment 1; the greeting, segment 0, is not carried along.
    EXPECT_EQ(lanes->decisions[0].batch.segmentIndices, QList<int>{1});

    hear(QStringLiteral("Can anyone tell me what mitosis is?"), true, 5, 7);
    ASSERT_EQ(lanes->fast.size(), 1);
    // A question that arrives as a final goes straight to the fast lane with its own segment
    // index, unlike an early job, which has none.
    EXPECT_EQ(lanes->fast[0].segmentIndices, QList<int>{2});
    EXPECT_EQ(lanes->fast[0].newest,
              QStringLiteral("Speaker: Can anyone tell me what mitosis is?"));
    // No partial came before this line, so there is no time at which it was first seen, only the
    // time of the final.
    EXPECT_FALSE(lanes->fast[0].stages.volatileSeen.has_value());
    EXPECT_TRUE(lanes->fast[0].stages.final.has_value());

    // A blank final adds nothing.
    hear(QStringLiteral("   "), true);
    EXPECT_EQ(session->buffer().segments().size(), 3);
}

// The end is the time since capture began, here 100 s, and the length comes from the word count.
// Seven words take 2.45 s, or 0.35 s each, so the first line starts at 97.55. Two words would take
// 0.7 s but get a minimum of one second and start at 99. Estimated lines may overlap, as these two
// do.
TEST_F(TranscriptFlowTest, LinesWithoutAudioTimesAreEstimated) {
    ASSERT_TRUE(session->captureStartedAt());
    clock.set(session->captureStartedAt()->addSecs(100));
    hear(QStringLiteral("one two three four five six seven"), true);
    hear(QStringLiteral("one two"), true);
    const auto& segments = session->buffer().segments();
    ASSERT_EQ(segments.size(), 2);
    EXPECT_NEAR(segments[0].audioStart, 97.55, 1e-9);
    EXPECT_NEAR(segments[0].audioEnd, 100, 1e-9);
    EXPECT_NEAR(segments[1].audioStart, 99, 1e-9);
    EXPECT_NEAR(segments[1].audioEnd, 100, 1e-9);
}

// Class times, on a fake clock in UTC. 2 March 2026 is a Monday.
class ClassTimesTest : public SessionTest {
protected:
    // A time in March 2026, so day 2 is the Monday of the test classes and day 9 the Monday after.
    static QDateTime at(int day, int hour, int minute, int second = 0) {
        return QDateTime(QDate(2026, 3, day), QTime(hour, minute, second), QTimeZone::utc());
    }
    // Start and end are minutes after midnight: 9 * 60 is 540, or 09:00. The slot is tied to a
    // weekday rather than a date, so it comes round every Monday.
    LectureClass addClass(const QString& name, int start, int end, bool autoListen) {
        LectureClass lectureClass = store->create(name);
        lectureClass.settings.schedule = {ClassSlot(QUuid::createUuid(),
                                                    {ClassScheduler::weekday(QDate(2026, 3, 2))},
                                                    start, end, autoListen)};
        store->save(lectureClass);
        return lectureClass;
    }
    // The condition is never true, so this runs the event loop for the full 20 ms. A start that
    // was wrongly queued gets its chance to happen before a test asserts that nothing did.
    void settle() {
        test::spinUntil([] { return false; }, std::chrono::milliseconds(20));
    }
};

TEST_F(ClassTimesTest, ClassTimeWithoutAutoListenSelectsItsClassOnce) {
    const LectureClass other = store->create(QStringLiteral("Art"));
    const LectureClass biology = addClass(QStringLiteral("Biology"), 9 * 60, 10 * 60, false);
    clock.set(at(2, 9, 5));
    auto session = make();
    // Art was stored first and is current before the scheduler runs, so the switch to Biology
    // below can only come from the class time.
    EXPECT_EQ(session->currentClass().id, other.id);
    session->startScheduler();
    // Starting the scheduler checks the time at once; no tick is needed.
    EXPECT_EQ(session->currentClass().id, biology.id);
    EXPECT_EQ(session->statusDetail(), QStringLiteral("Biology, from your class times"));
    EXPECT_EQ(session->state(), SessionState::idle());
    // Picked by hand during the same class time: later ticks leave it.
    session->selectClass(other.id);
    clock.advance(30);
    clock.advance(30);
    EXPECT_EQ(session->currentClass().id, other.id);
    EXPECT_EQ(transcriber->made, 0);
    // The same class time a week later is a new meeting.
    clock.set(at(9, 9, 1));
    // Moving the clock is enough to make the scheduler look again. The slot is the same but the
    // date differs, so the choice made by hand a week earlier no longer counts.
    EXPECT_EQ(session->currentClass().id, biology.id);
    session->stopScheduler();
}

TEST_F(ClassTimesTest, AutoListenStartsOnceAndStopsWithSummaryAtTheEnd) {
    addClass(QStringLiteral("Biology"), 9 * 60, 10 * 60, true);
    clock.set(at(2, 9, 5));
    auto session = make();
    session->startScheduler();
    ASSERT_TRUE(test::spinUntil([&] { return session->state() == SessionState::listening(); }));
    EXPECT_EQ(session->currentClass().name, QStringLiteral("Biology"));
    hear(QString(300, u'z'), true, 0, 5);
    clock.advance(30);
    EXPECT_EQ(transcriber->made, 1);
    // Ten seconds past the end of the slot at 10:00. The stop runs asynchronously, hence the wait
    // for idle.
    clock.set(at(2, 10, 0, 10));
    ASSERT_TRUE(test::spinUntil([&] { return session->state() == SessionState::idle(); }));
    EXPECT_TRUE(writer->summary.has_value());
    clock.advance(30);
    settle();
    // Still one transcriber after another tick, so the finished class time did not start a second
    // session.
    EXPECT_EQ(transcriber->made, 1);
    session->stopScheduler();
}

TEST_F(ClassTimesTest, ManualStopDuringAnAutoClassTimeIsNotUndone) {
    addClass(QStringLiteral("Biology"), 9 * 60, 10 * 60, true);
    clock.set(at(2, 9, 5));
    auto session = make();
    session->startScheduler();
    ASSERT_TRUE(test::spinUntil([&] { return session->state() == SessionState::listening(); }));
    stop(*session, true);
    // The clock reaches 09:06, still well inside the slot, so only the memory of having acted on
    // it prevents a new start.
    clock.advance(30);
    clock.advance(30);
    settle();
    EXPECT_EQ(session->state(), SessionState::idle());
    EXPECT_EQ(transcriber->made, 1);
    // Restarting the loop keeps what it already acted on.
    session->startScheduler();
    settle();
    EXPECT_EQ(transcriber->made, 1);
    session->stopScheduler();
}

// One class ends at the minute the next begins. At 10:00:10 the session is still busy with
// Biology, so that tick only stops it. The later ticks find it idle inside Chemistry's slot and
// still leave it idle, with Biology selected.
TEST_F(ClassTimesTest, BackToBackClassTimesStopTheFirstAndSkipTheSecond) {
    const LectureClass first = addClass(QStringLiteral("Biology"), 9 * 60, 10 * 60, true);
    addClass(QStringLiteral("Chemistry"), 10 * 60, 11 * 60, true);
    clock.set(at(2, 9, 5));
    auto session = make();
    session->startScheduler();
    ASSERT_TRUE(test::spinUntil([&] { return session->state() == SessionState::listening(); }));
    clock.set(at(2, 10, 0, 10));
    ASSERT_TRUE(test::spinUntil([&] { return session->state() == SessionState::idle(); }));
    clock.advance(30);
    clock.advance(30);
    settle();
    EXPECT_EQ(session->state(), SessionState::idle());
    EXPECT_EQ(session->currentClass().id, first.id);
    EXPECT_EQ(transcriber->made, 1);
    session->stopScheduler();
}

TEST_F(ClassTimesTest, ChangedScheduleIsActedOnAtOnce) {
    LectureClass biology = addClass(QStringLiteral("Biology"), 8 * 60, 9 * 60, true);
    clock.set(at(2, 9, 30));
    auto session = make();
    session->startScheduler();
    // The slot ended at 09:00 and it is 09:30, so reloading has nothing to start.
    session->reloadCurrentClass();
    settle();
    EXPECT_EQ(transcriber->made, 0);
    // The class time moved to now: acted on without waiting for the next tick.
    biology.settings.schedule[0] =
        ClassSlot(biology.settings.schedule[0].id, {ClassScheduler::weekday(QDate(2026, 3, 2))},
                  9 * 60, 10 * 60, true);
    store->save(biology);
    session->reloadCurrentClass();
    ASSERT_TRUE(test::spinUntil([&] { return session->state() == SessionState::listening(); }));
    stop(*session, false);
    // Saving it again unchanged does nothing.
    session->reloadCurrentClass();
    settle();
    // It is still 09:30, inside the slot, yet the reload after the manual stop does not start the
    // session again.
    EXPECT_EQ(transcriber->made, 1);
    session->stopScheduler();
}

TEST_F(ClassTimesTest, ClassChangesOnlyWhileIdle) {
    auto session = make();
    const LectureClass art = store->create(QStringLiteral("Art"));
    start(*session);
    // Selecting and deleting are ignored while listening, so General stays current. Renaming is
    // allowed and trims the spaces around the name.
    session->selectClass(art.id);
    session->deleteCurrentClass();
    EXPECT_EQ(session->currentClass().name, QStringLiteral("General"));
    session->renameCurrentClass(QStringLiteral("  Physics "));
    EXPECT_EQ(session->currentClass().name, QStringLiteral("Physics"));
    stop(*session, false);
    // Deleting the only other class leaves a new "General", stored and remembered.
    session->selectClass(art.id);
    EXPECT_EQ(session->currentClass().id, art.id);
    // The first call removes Art and leaves Physics, the renamed General. The second removes
    // Physics, the last class in the store.
    session->deleteCurrentClass();
    session->deleteCurrentClass();
    EXPECT_EQ(session->currentClass().name, QStringLiteral("General"));
    ASSERT_EQ(store->list().size(), 1);
    EXPECT_EQ(store->list()[0].id, session->currentClass().id);
}

// Speakers, with speaker detection on.
class SpeakersTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        speakerDetection = true;
    }
    // Plays the diarizer's part by calling the handler directly, then runs the event loop so that
    // the session has taken in the update on return. Use it after start, as the tests here do.
    void update(std::vector<DiarizedSpan> spans, double processedUntil) {
        DiarizationUpdate u;
        u.spans = std::move(spans);
        u.processedUntil = processedUntil;
        diarizer.handler(u);
        QCoreApplication::processEvents();
    }
    // Every voiceprint is the same vector, so spans that carry one sound like the same person
    // whatever their cluster. Without one, a span tells who spoke when but gives nothing to enrol.
    static DiarizedSpan span(double start, double end, const QString& cluster, bool voiceprint) {
        DiarizedSpan s;
        s.start = start;
        s.end = end;
        s.clusterID = cluster;
        if (voiceprint)
            s.embedding = std::vector<float>{1, 0, 0, 0};
        s.quality = 0.9;
        return s;
    }
    FakeDiarizer diarizer;
};

TEST_F(SpeakersTest, UpdatesRelabelTheLastTwentyAndTheUnsettled) {
    auto session = make(&diarizer);
    start(*session);
    for (int i = 0; i < 100; ++i)
        hear(QStringLiteral("line"), true, i, i + 1);
    // Nothing processed yet: every line is unsettled and its row says "Unknown".
    EXPECT_EQ(feed->rows.at(0).speaker, QStringLiteral("Unknown"));
    EXPECT_EQ(writer->lines[0].left(8), QStringLiteral("Unknown "));
    // The span covers all hundred lines and processing is past them, yet rows 0 to 49 stay as they
    // were although they were unsettled too: this update goes back fifty lines.
    update({span(0, 100, QStringLiteral("A"), false)}, 200);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(feed->rows.at(i).speakerUpdates, i >= 50 ? 1 : 0) << i;
    // Now 50 to 79 are settled: only the last twenty again.
    update({}, 200);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(feed->rows.at(i).speakerUpdates, i >= 80 ? 2 : (i >= 50 ? 1 : 0)) << i;
    // At stop every line is relabelled.
    stop(*session, false);
    // The first update for row 0, which both live updates had passed over.
    EXPECT_EQ(feed->rows.at(0).speakerUpdates, 1);
    EXPECT_EQ(diarizer.finishes, 1);
}

TEST_F(SpeakersTest, RowChoicesExplainWhyTheyCannotApply) {
    speakerDetection = false;
    auto session = make(&diarizer);
    start(*session);
    hear(QStringLiteral("hello there"), true, 0, 1);
    EXPECT_EQ(session->buffer().segments()[0].speaker.name, QStringLiteral("Speaker"));
    session->assignSpeaker(0, SpeakerChoice::teacher());
    EXPECT_EQ(feed->notice, QStringLiteral("Speaker detection is off or not listening."));
    stop(*session, false);

    // The same session picks up the changed setting at its next start.
    speakerDetection = true;
    start(*session);
    hear(QStringLiteral("hello there"), true, 0, 1);
    // Detection is on now, but no span has been reported that covers the line.
    session->assignSpeaker(0, SpeakerChoice::teacher());
    EXPECT_EQ(feed->notice,
              QStringLiteral("No voice found for that line yet. Try again in a few seconds."));
    // The line now belongs to cluster A, but the span has no voiceprint to build a profile from.
    update({span(0, 1, QStringLiteral("A"), false)}, 5);
    session->assignSpeaker(0, SpeakerChoice::teacher());
    EXPECT_EQ(feed->notice, QStringLiteral("Not enough of that voice yet. Try again after "
                                           "they've spoken a bit longer."));
    // Four seconds of cluster A with a voiceprint. They lie after the line, from 1 to 5 s, but
    // share its cluster, so the choice can now be applied to row 0.
    update({span(1, 5, QStringLiteral("A"), true)}, 6);
    session->assignSpeaker(0, SpeakerChoice::teacher());
    EXPECT_EQ(feed->notice, QString());
    EXPECT_EQ(feed->rows.at(0).speaker, QStringLiteral("Teacher"));
    // Saved at once.
    ASSERT_EQ(store->loadProfiles(session->currentClass().id).size(), 1u);
    stop(*session, false);
}

TEST_F(SpeakersTest, VoiceprintsAreSavedOnceTenSecondsAfterTheFirstChange) {
    auto session = make(&diarizer);
    start(*session);
    const QUuid classID = session->currentClass().id;
    // 30 s of one voice enrols the teacher.
    update({span(0, 30, QStringLiteral("A"), true)}, 30);
    EXPECT_TRUE(session->directory().profilesDirty());
    clock.advance(3);
    // Nothing is stored after 3 s; the 7 s below complete the ten counted from the first change.
    EXPECT_TRUE(store->loadProfiles(classID).empty());
    clock.advance(7);
    EXPECT_EQ(store->loadProfiles(classID).size(), 1u);
    EXPECT_FALSE(session->directory().profilesDirty());
    stop(*session, false);
}

TEST_F(SpeakersTest, ClassSwitchNeverReceivesTheOtherClassesVoices) {
    auto session = make(&diarizer);
    const QUuid first = session->currentClass().id;
    const LectureClass second = store->create(QStringLiteral("Chemistry"));
    start(*session);
    update({span(0, 30, QStringLiteral("A"), true)}, 30);
    // The first class's voice file cannot be written, so the voices stay unsaved.
    QDir().mkpath(store->voicesPath(first));
    stop(*session, false);
    // The failed save keeps its unsaved mark, so the voices are still pending when the class is
    // switched.
    EXPECT_TRUE(session->directory().profilesDirty());
    session->selectClass(second.id);
    // Two full delays, enough for a pending save to fire. It must not write the first class's
    // voices under the class that is now selected.
    clock.advance(10);
    clock.advance(10);
    EXPECT_FALSE(QFileInfo::exists(store->voicesPath(second.id)));
    EXPECT_TRUE(store->loadProfiles(second.id).empty());

    // A new session for the second class starts from its own voices only.
    start(*session);
    // The voice left over from the first class must be gone from memory as well, or the stop below
    // would save it here.
    EXPECT_TRUE(session->directory().profiles().empty());
    stop(*session, false);
    EXPECT_FALSE(QFileInfo::exists(store->voicesPath(second.id)));
}

TEST_F(SpeakersTest, AVoiceSaveThatFailedAtStopIsTriedAgainTenSecondsLater) {
    auto session = make(&diarizer);
    start(*session);
    const QUuid classID = session->currentClass().id;
    update({span(0, 30, QStringLiteral("A"), true)}, 30);
    // A folder in the voice file's place makes the save at stop fail.
    QDir().mkpath(store->voicesPath(classID));
    stop(*session, false);
    EXPECT_TRUE(session->directory().profilesDirty());
    QDir(store->voicesPath(classID)).removeRecursively();
    // The ten seconds run from the failed save at stop: no file after 9 s, one after 10 s. The
    // folder is already out of the way, so the retry can succeed.
    clock.advance(9);
    EXPECT_FALSE(QFileInfo::exists(store->voicesPath(classID)));
    clock.advance(1);
    EXPECT_EQ(store->loadProfiles(classID).size(), 1u);
    EXPECT_FALSE(session->directory().profilesDirty());
}

TEST_F(SpeakersTest, DeletedVoicesAndClassesStayDeletedWhenTheirSaveHadFailed) {
    auto session = make(&diarizer);
    const LectureClass other = store->create(QStringLiteral("Chemistry"));
    // Leaves the session idle with one voice unsaved. The blocking folder is removed again at the
    // end, so a later retry would succeed, and only a real deletion can keep the file away. The
    // class passed in has to be the selected one.
    const auto heardButNotSaved = [&](const QUuid& classID) {
        start(*session);
        update({span(0, 30, QStringLiteral("A"), true)}, 30);
        QDir().mkpath(store->voicesPath(classID));
        stop(*session, false);
        QDir(store->voicesPath(classID)).removeRecursively();
    };
    session->selectClass(other.id);
    const QUuid classID = other.id;

    // "Delete all voice data" takes the voice that is still waiting for its save.
    heardButNotSaved(classID);
    session->deleteAllVoiceData();
    clock.advance(10);
    // Leaving the class and coming back gives a forgotten voice one more occasion to be written.
    session->selectClass(store->create(QStringLiteral("Art")).id);
    session->selectClass(classID);
    EXPECT_FALSE(QFileInfo::exists(store->voicesPath(classID)));

    // A deleted class does not come back through its unsaved voices.
    heardButNotSaved(classID);
    session->deleteCurrentClass();
    clock.advance(10);
    // Checks the whole folder, since a late voice save could bring it back without the class
    // itself.
    EXPECT_FALSE(QFileInfo::exists(store->directory(classID)));
    EXPECT_FALSE(store->get(classID));
}

TEST_F(SpeakersTest, EditingVoicesWhileIdleRewritesTheFileOnly) {
    auto session = make(&diarizer);
    start(*session);
    update({span(0, 30, QStringLiteral("A"), true)}, 30);
    stop(*session, false);
    const QUuid classID = session->currentClass().id;
    const auto saved = store->loadProfiles(classID);
    ASSERT_EQ(saved.size(), 1u);
    session->renameProfile(saved[0].id, QStringLiteral("Dr. Ada"));
    EXPECT_EQ(store->loadProfiles(classID)[0].name, QStringLiteral("Dr. Ada"));
    // The session's own directory still has the name given at enrolment; while idle, the rename
    // goes to the stored file only.
    EXPECT_EQ(session->directory().profiles()[0].name, QStringLiteral("Teacher"));
    session->deleteAllVoiceData();
    EXPECT_TRUE(store->loadProfiles(classID).empty());
    EXPECT_EQ(session->statusDetail(), QStringLiteral("All voice data deleted."));
    // The dropped delayed save still sleeps out its ten seconds.
    clock.advance(10);
}

} // namespace
