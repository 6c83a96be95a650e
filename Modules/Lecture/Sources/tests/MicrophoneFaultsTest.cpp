// The microphone through a private sound server when things go wrong: the only input goes away
// while Lecture runs and comes back, and the server stops answering while it opens.
#include "AudioCaptureError.h"
#include "ControllerFakes.h"
#include "DeviceAudioInput.h"
#include "Preferences.h"
#include "PrivateSoundServer.h"
#include "SessionFakes.h"
#include "SpeechModel.h"

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <thread>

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

// A server that stops answering while the microphone opens: Quorb keeps running, the start
// fails after its time-out, and the input is let go once the server answers again.
TEST_F(MicrophoneFaultsTest, StalledSoundServerFailsTheStartInTimeWithoutFreezing) {
    USE_PRIVATE_SOUND_SERVER(server);
    std::shared_ptr<AudioInput> microphone = std::make_shared<DeviceAudioInput>();
    ASSERT_TRUE(microphone->format().isValid());
    const std::weak_ptr<AudioInput> released = microphone;
    SessionServices s = services();
    s.makeCapture = [&microphone] { return std::make_unique<AudioCapture>(std::move(microphone)); };
    s.microphoneTimeout = 0.3;
    LectureSession session(
        *store, island, nullptr,
        [](const QString& lane) { return std::make_shared<FakeAnswerer>(lane); }, s);

    server.pause();
    // Resumed from another thread, so that a start blocking this one would end too.
    std::thread resumer([&server] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        server.resume();
    });
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(20);
    QElapsedTimer clock;
    clock.start();
    const bool started = test::runAsync(session.start()).ok();
    const qint64 took = clock.elapsed();
    tick.stop();
    resumer.join();

    ASSERT_TRUE(started);
    EXPECT_EQ(session.state(), SessionState::error(AudioCaptureError::timedOut().description()));
    EXPECT_LT(took, 1200);
    EXPECT_GE(ticks, 5) << "the event loop ran while the microphone opened";
    EXPECT_TRUE(test::spinUntil([&] { return released.expired(); }));
}

} // namespace
