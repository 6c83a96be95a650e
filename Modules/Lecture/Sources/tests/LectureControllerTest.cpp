// The Lecture controller over a fake host, standalone watch, notifier and microphone.
#include "AsyncTest.h"
#include "ControllerFakes.h"
#include "Preferences.h"
#include "SystemTray.h"
#include "TestHome.h"

#include <gtest/gtest.h>

using namespace quorb::lecture;
using quorb::Preferences;
namespace test = quorb::test;
using namespace quorb::lecture::fakes;

namespace {

// The settings and the fakes belong to the fixture, not to the controller, so a test can destroy
// one controller, make another and see what the first left behind. make() gives a controller as at
// launch; running() gives one already switched on, allowed and settled.
class LectureControllerTest : public ::testing::Test {
protected:
    // Runs after the fixture's members are constructed, so `defaults` and `rig` already exist when
    // the home is reset.
    void SetUp() override { test::TestHome::reset(); }

    std::unique_ptr<quorb::lecture::LectureController> make() {
        return std::make_unique<quorb::lecture::LectureController>(defaults, rig.services());
    }
    // Waits for every queued re-evaluation.
    static void settle(quorb::lecture::LectureController& lecture) {
        // An ASSERT needs a function that returns void. When it fails it leaves only this helper,
        // so the calling test still runs its next lines.
        ASSERT_TRUE(test::spinUntil([&] { return !lecture.isApplying(); }));
    }
    // Switched on and allowed, with a host.
    std::unique_ptr<quorb::lecture::LectureController> running() {
        // Stored before make(), so the controller starts as on and not new. Permission is then the
        // one thing it still waits for, and no introduction is posted.
        defaults.setValue(quorb::lecture::LectureController::onKey, true);
        auto lecture = make();
        lecture->setAllowed(true);
        // setAllowed() returns before the host is built, so without this wait callers could still
        // meet the "Starting Lecture…" state.
        settle(*lecture);
        return lecture;
    }

    Preferences defaults;
    ControllerRig rig;
};

TEST_F(LectureControllerTest, StoredSwitchDecidesOnAndNew) {
    // isNew() depends on whether the key is there at all, isOn() on its being a true Boolean. The
    // text "yes" therefore gives off and not new, the same result as a stored false.
    const struct {
        std::optional<QVariant> stored;
        bool on;
        bool isNew;
    } cases[] = {
        {std::nullopt, false, true},
        {QVariant(true), true, false},
        {QVariant(false), false, false},
        {QVariant(QStringLiteral("yes")), false, false}, // not a Boolean: off, but chosen
    };
    for (const auto& c : cases) {
        // Clears the previous row's value, so the rows can stand in any order: the row without a
        // value needs the key to be absent.
        defaults.remove(quorb::lecture::LectureController::onKey);
        if (c.stored)
            defaults.setValue(quorb::lecture::LectureController::onKey, *c.stored);
        const auto lecture = make();
        EXPECT_EQ(lecture->isOn(), c.on) << c.stored.value_or(QVariant()).toString().toStdString();
        EXPECT_EQ(lecture->isNew(), c.isNew);
    }
}

TEST_F(LectureControllerTest, SetAllowedWithTheSameValueDoesNothing) {
    // With the switch on, permission alone holds the host back, so zero builds below can't be put
    // down to Lecture being off.
    defaults.setValue(quorb::lecture::LectureController::onKey, true);
    const auto lecture = make();
    int changes = 0;
    lecture->setOnChange([&] { ++changes; });
    lecture->setAllowed(false);
    // Checked before settle(), which would wait out a queued re-evaluation and so hide it. A new
    // controller isn't allowed yet, so passing false changed nothing.
    EXPECT_FALSE(lecture->isApplying());
    settle(*lecture);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(*rig.builds, 0);

    lecture->setAllowed(true);
    // Has to be read before settle(): these words hold only while the re-evaluation is pending,
    // and afterwards there is no problem to report.
    EXPECT_EQ(lecture->startProblem(), QStringLiteral("Starting Lecture…"));
    settle(*lecture);
    EXPECT_EQ(*rig.builds, 1);
    EXPECT_TRUE(lecture->isRunning());
    EXPECT_EQ(lecture->startProblem(), std::nullopt);
    EXPECT_GT(changes, 0);
}

TEST_F(LectureControllerTest, SetOnAlwaysStoresAndReevaluates) {
    const auto lecture = running();
    // Drops the calls that running() caused, so the list below holds only what setOn() brings
    // about.
    rig.host->calls.clear();
    const int revision = lecture->revision();
    // The switch is already on. Unlike setAllowed(), setOn() acts on an unchanged value too, so
    // the host gets another turnOn while the build count stays at 1.
    lecture->setOn(true);
    EXPECT_EQ(lecture->revision(), revision + 1); // announced at once
    settle(*lecture);
    EXPECT_EQ(rig.host->calls, QStringList{"turnOn"});
    EXPECT_EQ(defaults.boolValue(quorb::lecture::LectureController::onKey), true);
    EXPECT_FALSE(lecture->isNew());
    EXPECT_EQ(*rig.builds, 1) << "the host is built once and re-shown after";
}

TEST_F(LectureControllerTest, IntroductionIsPostedOnceEver) {
    {
        // On a desktop without a tray it names only the Lecture screen.
        quorb::SystemTray::setAvailable(false);
        const auto lecture = make();
        ASSERT_TRUE(lecture->isNew());
        lecture->setAllowed(true);
        settle(*lecture);
        // The setting is static and would outlive this test. It is put back only after settle(),
        // because the notice is written during the re-evaluation and its text depends on the tray.
        quorb::SystemTray::setAvailable(std::nullopt);
        ASSERT_EQ(rig.notices->size(), 1);
        EXPECT_EQ(rig.notices->first().identifier, "lecture.intro");
        EXPECT_EQ(rig.notices->first().title, "Lecture is here; turn it on");
        EXPECT_EQ(rig.notices->first().body,
                  "Tembrel now lives in quorb. It's off: turn it on from the Lecture screen.");
        EXPECT_EQ(*rig.builds, 0) << "off: nothing is built";
    }
    // The first controller is gone by now, so what stops a second notice must be remembered
    // outside it.
    const auto later = make();
    later->setAllowed(true);
    settle(*later);
    EXPECT_EQ(rig.notices->size(), 1);
}

TEST_F(LectureControllerTest, DataFoundIsPostedOnceAlsoWhenStartingFresh) {
    {
        const auto lecture = running();
        // One notice, not two: running() stores the switch, so Lecture isn't new and the
        // introduction stays out.
        ASSERT_EQ(rig.notices->size(), 1);
        EXPECT_EQ(rig.notices->first().identifier, "lecture.dataFound");
        EXPECT_EQ(rig.notices->first().title, "Lecture is in quorb");
        EXPECT_EQ(rig.notices->first().body, "No earlier lecture data found; starting fresh.");
        EXPECT_EQ(lecture->found(), "No earlier lecture data found; starting fresh.");
    }
    // A second look would now meet two classes and give another text, so the unchanged words below
    // show that the first result was kept.
    rig.host->found.classes = 2;
    const auto later = running();
    EXPECT_EQ(rig.notices->size(), 1);
    EXPECT_EQ(later->found(), "No earlier lecture data found; starting fresh.") << "kept";
}

TEST_F(LectureControllerTest, FailedBuildShowsItsReasonAndIsRetriedByOffAndOn) {
    *rig.failures = 1;
    const auto lecture = running();
    EXPECT_FALSE(lecture->isRunning());
    EXPECT_EQ(lecture->startProblem(),
              "Lecture couldn't start: it couldn't open its data folder (Permission denied: "
              "Permission denied).");
    EXPECT_EQ(rig.microphone->requests, 1) << "the microphone is asked for all the same";

    lecture->setOn(false);
    settle(*lecture);
    EXPECT_EQ(lecture->startProblem(), std::nullopt);
    lecture->setOn(true);
    settle(*lecture);
    // The failed attempt counts as well: one that failed and one that succeeded make 2.
    EXPECT_EQ(*rig.builds, 2);
    EXPECT_TRUE(lecture->isRunning());
    EXPECT_EQ(lecture->error(), std::nullopt);
    EXPECT_EQ(rig.microphone->requests, 1) << "asked once";
}

TEST_F(LectureControllerTest, StandaloneApplicationStartingAndQuitting) {
    const auto lecture = running();
    rig.host->calls.clear();
    rig.standalone->set(true);
    settle(*lecture);
    EXPECT_TRUE(lecture->standaloneOpen());
    EXPECT_FALSE(lecture->isRunning());
    EXPECT_FALSE(rig.host->shown);
    // Lecture is switched on and not running, yet this is no start problem: the open standalone
    // application accounts for it.
    EXPECT_EQ(lecture->startProblem(), std::nullopt);

    lecture->quitStandalone();
    EXPECT_EQ(rig.standalone->quits, 1);
    // quitStandalone() only asks; the test plays the application's exit itself. The host is then
    // shown again without a second build.
    rig.standalone->set(false);
    settle(*lecture);
    EXPECT_TRUE(lecture->isRunning());
    EXPECT_TRUE(rig.host->shown);
    EXPECT_EQ(rig.host->calls, (QStringList{"turnOff", "turnOn"}));
    EXPECT_EQ(*rig.builds, 1);
}

TEST_F(LectureControllerTest, StartProblemTable) {
    // Not allowed yet.
    defaults.setValue(quorb::lecture::LectureController::onKey, true);
    {
        const auto lecture = make();
        EXPECT_EQ(lecture->startProblem(),
                  "Lecture couldn't start: this account isn't cleared for Lecture yet (still "
                  "loading it from quorb.example).");
        // Whatever this leaves in `defaults`, running() stores true again before it makes the next
        // controller.
        lecture->setOn(false);
        EXPECT_EQ(lecture->startProblem(), std::nullopt) << "off";
    }
    // The standalone application hides even a build failure.
    *rig.failures = 1;
    {
        const auto lecture = running();
        // Makes sure there is a failure to hide; without one, the empty start problem below would
        // prove nothing.
        ASSERT_TRUE(lecture->error());
        rig.standalone->set(true);
        settle(*lecture);
        EXPECT_EQ(lecture->startProblem(), std::nullopt);
    }
    // A factory that gives nothing leaves Lecture stalled.
    rig.standalone->running = false;
    // The single failure was used up by the block above, so this controller ends with neither a
    // host nor an error, and that state has its own words.
    rig.buildsNothing = true;
    const auto lecture = running();
    EXPECT_EQ(lecture->startProblem(),
              "Lecture couldn't start: it never got going. Turn it off and on again.");
}

TEST_F(LectureControllerTest, StatusDetailAndBusyFollowTheSession) {
    {
        const auto lecture = make();
        EXPECT_EQ(lecture->status(), "");
        EXPECT_EQ(lecture->detail(), "");
        EXPECT_TRUE(lecture->isBusy()) << "no host";
    }
    const auto lecture = running();
    rig.host->detail = QStringLiteral("Listening — Biology");
    rig.host->heard = QStringLiteral("Heard 3 s ago: “hello”");
    // Idle and listening both leave the controller free, but idle names the class while listening
    // passes on what was last heard. An error shows its own message and blanks the detail,
    // although the host's detail is still set.
    const struct {
        SessionState state;
        QString status;
        QString detail;
        bool busy;
    } cases[] = {
        {SessionState::idle(), "Not listening. Class: Biology.", "Listening — Biology", false},
        {SessionState::starting(), "Starting…", "Listening — Biology", true},
        {SessionState::listening(), "Heard 3 s ago: “hello”", "Listening — Biology", false},
        {SessionState::stopping(), "Stopping…", "Listening — Biology", true},
        {SessionState::error("No microphone."), "No microphone.", "", false},
    };
    for (const auto& c : cases) {
        // No settle() is needed: the controller takes the host's state anew at each call.
        rig.host->state = c.state;
        EXPECT_EQ(lecture->status(), c.status);
        EXPECT_EQ(lecture->detail(), c.detail) << c.status.toStdString();
        EXPECT_EQ(lecture->isBusy(), c.busy) << c.status.toStdString();
    }
}

TEST_F(LectureControllerTest, UnsupportedSystemBuildsNothing) {
    rig.supported = false;
    defaults.setValue(quorb::lecture::LectureController::onKey, true);
    const auto lecture = make();
    lecture->setAllowed(true);
    settle(*lecture);
    EXPECT_EQ(*rig.builds, 0);
    EXPECT_FALSE(lecture->isRunning());
    // Busy without any work going on: with no host there is nothing that could listen.
    EXPECT_TRUE(lecture->isBusy());
    EXPECT_EQ(lecture->status(), "");

    // A speech model installed later is seen at the next re-evaluation.
    rig.supported = true;
    // The switch was on already; this relies on setOn() re-evaluating even when the value stays
    // the same.
    lecture->setOn(true);
    settle(*lecture);
    EXPECT_TRUE(lecture->isSupported());
    EXPECT_TRUE(lecture->isRunning());
}

// Without a `supported` service the controller asks the real system, and only when told to:
// the application does it after its first frame, as asking reaches the sound server.
TEST_F(LectureControllerTest, RealSystemCheckWaitsForCheckSystem) {
    defaults.setValue(quorb::lecture::LectureController::onKey, true);
    quorb::lecture::LectureController::Services services = rig.services();
    services.supported = nullptr;
    quorb::lecture::LectureController lecture(defaults, services);
    EXPECT_FALSE(lecture.isSupported());
    int changes = 0;
    lecture.setOnChange([&] { ++changes; });

    // The answer depends on the machine that runs the test, so the expected value comes from the
    // same check. Permission is never given, so no host is built even where the system is
    // supported.
    const bool real = quorb::lecture::LectureController::systemSupports();
    lecture.checkSystem();
    EXPECT_EQ(lecture.isSupported(), real);
    EXPECT_EQ(changes > 0, real) << "a change is announced at once";
    settle(lecture);
    lecture.checkSystem(); // once only
    EXPECT_EQ(lecture.isSupported(), real);
}

// Off then on at once: the second re-evaluation waits for the first to turn the host off, so
// the island ends shown.
TEST_F(LectureControllerTest, OffThenOnQuicklyEndsWithTheIslandShown) {
    const auto lecture = running();
    // Keeps the turn-off under way long enough for setOn(true) to arrive in the middle of it.
    rig.host->offDelay = std::chrono::milliseconds(50);
    rig.host->calls.clear();
    lecture->setOn(false);
    // Waits until the first re-evaluation has reached the host. Otherwise the switch could be back
    // on before any turn-off began, and the two would not overlap.
    ASSERT_TRUE(test::spinUntil([&] { return !rig.host->calls.isEmpty(); }));
    lecture->setOn(true);
    settle(*lecture);
    EXPECT_EQ(rig.host->calls, (QStringList{"turnOff", "turnOn"}));
    EXPECT_TRUE(rig.host->shown);
    EXPECT_TRUE(lecture->isRunning());
}

// Stop, then sign out (or lose the microphone), then quit: the lecture still being finished
// keeps the quit waiting for shutdown(), which reaches the host with the quit's bound.
TEST_F(LectureControllerTest, QuitWaitsForALectureStillBeingFinished) {
    const auto lecture = running();
    rig.host->state = SessionState::stopping();
    lecture->setAllowed(false);
    settle(*lecture);
    EXPECT_FALSE(lecture->isRunning());
    // True although isRunning() is false: it follows the host's unfinished lecture, and turns
    // false once the host is idle.
    EXPECT_TRUE(lecture->needsShutdown());
    rig.host->calls.clear();
    ASSERT_TRUE(test::runAsync(lecture->shutdown()).ok());
    EXPECT_EQ(rig.host->calls, QStringList{"turnOffWithin 20"});
    rig.host->state = SessionState::idle();
    EXPECT_FALSE(lecture->needsShutdown());
}

// While the quit waits, the screen says that quorb quits, what it finishes first and at most how
// long that takes; Listen and Stop do nothing more.
TEST_F(LectureControllerTest, ShutdownWaitsForTheHostAndSaysThatQuorbQuits) {
    const auto lecture = running();
    lecture->toggleListening();
    // toggleListening() returns before the host gets the call. Clearing the list too early would
    // let this "toggle" slip in among the calls checked at the end.
    ASSERT_TRUE(test::spinUntil([&] { return rig.host->calls.endsWith("toggle"); }));
    rig.host->state = SessionState::stopping();
    rig.host->detail = QStringLiteral("Summarizing…");
    // Holds the shutdown open while the texts below are read.
    rig.host->offDelay = std::chrono::milliseconds(200);
    rig.host->calls.clear();
    int changes = 0;
    lecture->setOnChange([&] { ++changes; });
    EXPECT_FALSE(lecture->isQuitting());

    // Kept rather than awaited: the coroutine has already run to its first wait, so the quitting
    // state can be looked at before the host is done.
    auto quitting = lecture->shutdown();
    EXPECT_TRUE(lecture->isQuitting());
    EXPECT_GT(changes, 0) << "the screen is told at once";
    EXPECT_EQ(lecture->status(),
              "Quitting once the lecture's transcript is written (at most 20 s).");
    EXPECT_EQ(lecture->detail(), "Summarizing…");
    EXPECT_TRUE(lecture->isBusy());
    // Must have no effect: the list of calls below holds the turn-off alone, with no "toggle".
    lecture->toggleListening();
    ASSERT_TRUE(test::runAsync(std::move(quitting)).ok());
    EXPECT_EQ(rig.host->calls, QStringList{"turnOffWithin 20"});
    EXPECT_FALSE(rig.host->shown);

    rig.host->state = SessionState::idle();
    EXPECT_EQ(lecture->status(), "Quitting…");
    // An idle host normally means not busy; quitting overrides that, so Listen stays unavailable
    // after the host has finished.
    EXPECT_TRUE(lecture->isBusy());
}

} // namespace
