// The menu's adapter over a real session (fake devices and engines, the session's own lanes)
// and a real island on a stand-in screen.
#include "SessionMenuSource.h"
#include "ArchivoFonts.h"
#include "BrandTheme.h"
#include "NotchController.h"
#include "NotchModel.h"
#include "OneScreenDesktop.h"
#include "SessionFakes.h"

#include <QCoreApplication>

using namespace quorb;
using namespace quorb::lecture;
using namespace quorb::lecture::fakes;

namespace {

using Kind = SessionState::Kind;
using MenuState = LectureMenuSession::State;

// Built once and shared by the tests. The notch gets a pointer to it, and a function-level static
// outlives each controller.
const BrandTheme& menuTheme() {
    static const BrandTheme shared(std::nullopt, ArchivoFonts::shared(), [] { return true; });
    return shared;
}

// With both flags false the job ends without touching the island, which is enough for tests that
// only need a lane to become idle.
QString noQuestion() {
    return QStringLiteral("{\"is_question_to_class\": false, \"is_student_question\": false, "
                          "\"question\": \"\", \"answer\": \"\"}");
}

// Joins a real session and a real notch through the menu source. The session still reports to the
// fixture's fake island, so what the menu puts on the notch can be told apart from what the
// session shows.
class SessionMenuSourceTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        realLanes = true;
        NotchController::Options options;
        options.environment = std::make_shared<fakes::OneScreenDesktop>();
        options.theme = &menuTheme();
        options.reduceMotion = [] { return true; };
        notch = std::make_unique<NotchController>(options);
    }

    // The source is built on references to the session and the notch, so it goes first. The
    // session's leftover events are then run before the notch is destroyed.
    void TearDown() override {
        if (session && session->isBusy())
            stop(*session, false);
        source.reset();
        session.reset();
        spin();
        notch.reset();
        SessionTest::TearDown();
    }

    // Before a second call in the same test, reset the source and then the session. Otherwise the
    // old source would refer to a session that the assignment has just destroyed.
    SessionMenuSource& build(SpeakerDiarizer* diarizer = nullptr) {
        session = make(diarizer);
        source = std::make_unique<SessionMenuSource>(*session, *notch);
        return *source;
    }

    static void spin() {
        for (int i = 0; i < 6; ++i)
            QCoreApplication::processEvents();
    }

    static void finish(const FakeAnswerer::Request& request) {
        // The request is a reference into the engine's list, which may grow while events run, so
        // the writer is copied before the first spin.
        const StreamWriter<QString> writer = request.reply;
        writer.yield(noQuestion());
        spin();
        writer.finish();
        spin();
    }

    std::unique_ptr<NotchController> notch;
    std::unique_ptr<LectureSession> session;
    std::unique_ptr<SessionMenuSource> source;
};

TEST_F(SessionMenuSourceTest, EverySessionStateHasItsMenuState) {
    struct Case {
        Kind kind;
        MenuState state;
        bool live;
    };
    // Covers the busy states and the two that are not: an error counts as not live, just like
    // idle.
    for (const Case& c :
         {Case{Kind::idle, MenuState::idle, false}, Case{Kind::starting, MenuState::starting, true},
          Case{Kind::listening, MenuState::listening, true},
          Case{Kind::stopping, MenuState::stopping, true},
          Case{Kind::error, MenuState::error, false}}) {
        EXPECT_EQ(SessionMenuSource::stateOf(c.kind), c.state) << int(c.kind);
        // The menu's idea of live must agree with the session's idea of busy.
        SessionState state;
        state.kind = c.kind;
        EXPECT_EQ(state.isBusy(), c.live) << int(c.kind);
    }
}

TEST_F(SessionMenuSourceTest, StartAndStopGoThroughToTheSession) {
    SessionMenuSource& menu = build();
    EXPECT_EQ(menu.state(), MenuState::idle);
    EXPECT_EQ(&menu.store(), store.get());
    EXPECT_EQ(menu.currentClass().name, QStringLiteral("General"));
    EXPECT_EQ(menu.heardLine(), QStringLiteral("Nothing heard yet"));

    QList<MenuState> seen;
    // start() and stop() run to their end before returning, so the passing states can be seen only
    // by noting the state at each change.
    session->onChange = [&] { seen << menu.state(); };
    ASSERT_TRUE(test::runAsync(menu.start()).ok());
    EXPECT_TRUE(seen.contains(MenuState::starting));
    EXPECT_EQ(menu.state(), MenuState::listening);
    EXPECT_TRUE(menu.isLive());
    EXPECT_EQ(menu.statusDetail(), QStringLiteral("Listening — General"));
    // Listening needs the routine and fast engines. The one named "ask" is not made until a
    // question is asked without them.
    EXPECT_EQ(engines.size(), 2);

    seen.clear();
    ASSERT_TRUE(test::runAsync(menu.stop(false)).ok());
    EXPECT_TRUE(seen.contains(MenuState::stopping));
    EXPECT_EQ(menu.state(), MenuState::idle);
    EXPECT_FALSE(menu.isLive());
    EXPECT_FALSE(transcriber->alive);
}

TEST_F(SessionMenuSourceTest, RefusedMicrophoneShowsAsErrorWithTheSessionsError) {
    permission->status = MicrophonePermission::Status::denied;
    SessionMenuSource& menu = build();
    // A refused microphone does not make start() itself fail. The task ends normally, and the
    // refusal is read from the state and the last error.
    ASSERT_TRUE(test::runAsync(menu.start()).ok());
    EXPECT_EQ(menu.state(), MenuState::error);
    EXPECT_FALSE(menu.isLive());
    EXPECT_EQ(menu.lastError(), session->lastError());
    EXPECT_TRUE(menu.lastError().has_value());
}

// Three things must hold together: the session is listening, the setting is on and a diarizer was
// given. The cases drop the setting and the diarizer in turn, and the checks before start and
// after stop cover the listening part.
TEST_F(SessionMenuSourceTest, DetectsSpeakersOnlyWhileListeningWithDetectionOnAndADiarizer) {
    struct Case {
        bool setting;
        bool withDiarizer;
        bool detects;
    };
    for (const Case& c :
         {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}}) {
        speakerDetection = c.setting;
        FakeDiarizer diarizer;
        SessionMenuSource& menu = build(c.withDiarizer ? &diarizer : nullptr);
        EXPECT_FALSE(menu.detectsSpeakers());
        ASSERT_TRUE(test::runAsync(menu.start()).ok());
        spin();
        EXPECT_EQ(menu.detectsSpeakers(), c.detects) << c.setting << c.withDiarizer;
        ASSERT_TRUE(test::runAsync(menu.stop(false)).ok());
        EXPECT_FALSE(menu.detectsSpeakers());
        // The diarizer lives inside the loop body, so the session that points to it must be gone,
        // with its events run, before the pass ends.
        source.reset();
        session.reset();
        spin();
    }
}

TEST_F(SessionMenuSourceTest, AskingWhileEitherLaneHasATask) {
    SessionMenuSource& menu = build();
    ASSERT_TRUE(test::runAsync(menu.start()).ok());
    EXPECT_FALSE(menu.isAsking());
    hear(QStringLiteral("Cells are the smallest unit of life"), true, 0.0, 1.0);
    hear(QStringLiteral("Why are cells so small?"), true, 1.0, 2.0);
    auto routine = engine(QStringLiteral("routine"));
    auto fast = engine(QStringLiteral("fast"));
    ASSERT_EQ(routine->requests.size(), 1);
    ASSERT_EQ(fast->requests.size(), 1);
    EXPECT_TRUE(menu.isAsking());
    // The routine lane alone still counts.
    finish(fast->requests[0]);
    EXPECT_TRUE(menu.isAsking());
    EXPECT_EQ(menu.isAsking(), feed->asking);
    finish(routine->requests[0]);
    EXPECT_FALSE(menu.isAsking());
    EXPECT_FALSE(feed->asking);
}

TEST_F(SessionMenuSourceTest, StudentQuestionModeChangesInPlaceWithoutSaving) {
    SessionMenuSource& menu = build();
    const StudentQuestionMode before = menu.currentClass().settings.studentQuestionMode;
    // Picks a mode that differs from the current one whatever the default is, so the change can be
    // seen.
    const StudentQuestionMode after =
        before == StudentQuestionMode::dim ? StudentQuestionMode::show : StudentQuestionMode::dim;
    ASSERT_TRUE(test::runAsync(menu.start()).ok());
    // Starting the session reports changes of its own, so the count is cleared just before the
    // call under test.
    changes = 0;
    menu.setStudentQuestionMode(after);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(session->currentClass().settings.studentQuestionMode, after);
    // Saving is the menu's business.
    const auto stored = store->get(menu.currentClass().id);
    ASSERT_TRUE(stored.has_value());
    // The store still holds the old mode while the session already uses the new one.
    EXPECT_EQ(stored->settings.studentQuestionMode, before);
    // The rest of the class is untouched and the session keeps listening.
    EXPECT_EQ(session->currentClass().name, stored->name);
    EXPECT_EQ(session->currentClass().settings.schedule, stored->settings.schedule);
    EXPECT_EQ(menu.state(), MenuState::listening);
}

// The answer goes straight to the notch model without passing through the lanes, so it works on a
// session that was not started.
TEST_F(SessionMenuSourceTest, PresentPutsTheAnswerOnTheIsland) {
    SessionMenuSource& menu = build();
    menu.present(QStringLiteral("What is a cell?"), QStringLiteral("The unit of life."),
                 QStringLiteral("Student"), true);
    EXPECT_EQ(notch->model().question(), QStringLiteral("What is a cell?"));
    EXPECT_EQ(notch->model().answer(), QStringLiteral("The unit of life."));
    EXPECT_EQ(notch->model().askedBy(), QStringLiteral("Student"));
    EXPECT_TRUE(island.calls.isEmpty()); // not the session's own island
}

} // namespace
