// The microphone through a private sound server when things go wrong: the only input goes away
// while Lecture runs and comes back.
#include "ControllerFakes.h"
#include "Preferences.h"
#include "PrivateSoundServer.h"
#include "SessionFakes.h"
#include "SpeechModel.h"

using namespace quorb;
using namespace quorb::lecture;
using namespace quorb::lecture::fakes;
using quorb::lecture::sound::PrivateSoundServer;

namespace {

// Skips the test when no private server can run here; points Qt at it otherwise (before Qt
// Multimedia first talks to a sound server in this process).
#define USE_PRIVATE_SOUND_SERVER(server)                                                           \
    PrivateSoundServer server;                                                                     \
    if (!server.problem().empty())                                                                 \
        GTEST_SKIP() << "no private sound server: " << server.problem();                           \
    qputenv("PULSE_SERVER", server.server().toUtf8())

class MicrophoneFaultsTest : public SessionTest {};

TEST_F(MicrophoneFaultsTest, UnpluggedMicrophoneEndsTheLectureAndAnotherOffersLectureAgain) {
    USE_PRIVATE_SOUND_SERVER(server);
    ASSERT_TRUE(SpeechModel::isInstalled(SpeechModel::defaultDirectory()));
    Preferences defaults;
    defaults.setValue(lecture::LectureController::onKey, true);
    ControllerRig rig;
    lecture::LectureController::Services parts = rig.services();
    parts.supported = nullptr; // the real check: the speech model and an audio input
    lecture::LectureController lecture(defaults, parts);
    lecture.checkSystem();
    ASSERT_TRUE(lecture.isSupported());
    lecture.setAllowed(true);
    ASSERT_TRUE(test::spinUntil([&] { return lecture.isRunning() && !lecture.isApplying(); }));
    rig.host->state = SessionState::listening();
    rig.host->calls.clear();

    ASSERT_TRUE(server.unplug());
    ASSERT_TRUE(test::spinUntil([&] {
        return !lecture.isSupported() && !lecture.isApplying() && !rig.host->calls.isEmpty();
    }));
    EXPECT_EQ(rig.host->calls, (QStringList{"inputLost", "turnOff"}));
    EXPECT_FALSE(rig.host->shown);
    EXPECT_FALSE(lecture.isRunning());
    EXPECT_FALSE(lecture.needsShutdown());

    ASSERT_TRUE(server.plug());
    ASSERT_TRUE(test::spinUntil([&] { return lecture.isRunning() && !lecture.isApplying(); }));
    EXPECT_EQ(rig.host->calls.last(), "turnOn");
    EXPECT_TRUE(rig.host->shown);
}

} // namespace
