// The microphone through a private sound server when things go wrong: the only input goes away
// while Lecture runs and comes back, the server stops answering while the microphone opens, and
// the server is restarted under a running lecture. The cases run in child processes (see
// SoundServerChild.h): the first two each in one of its own, and all of them in one more, which
// must still exit cleanly.
#include "AudioCaptureError.h"
#include "ControllerFakes.h"
#include "DeviceAudioInput.h"
#include "Preferences.h"
#include "SessionFakes.h"
#include "SoundServerChild.h"
#include "SoundSources.h"
#include "SpeechModel.h"

#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

using namespace quorb;
using namespace quorb::lecture;
using namespace quorb::lecture::fakes;
using quorb::lecture::sound::runInSoundChild;

namespace {

// The default microphone, counting the openings it is asked for.
class CountedMicrophone : public AudioInput {
public:
    explicit CountedMicrophone(std::shared_ptr<std::atomic<int>> openings)
        : m_openings(std::move(openings)) {}
    AudioFormat format() const override { return m_device.format(); }
    void start(qsizetype frames, Sink sink) override {
        ++*m_openings;
        m_device.start(frames, std::move(sink));
    }
    void stop() override { m_device.stop(); }
    bool answers(double timeout) const override { return m_device.answers(timeout); }

private:
    std::shared_ptr<std::atomic<int>> m_openings;
    DeviceAudioInput m_device;
};

class MicrophoneFaultsChild : public SessionTest {
protected:
    // A session on the default microphone, opened within `timeout` seconds; `made` keeps the
    // microphones made, weakly.
    std::unique_ptr<LectureSession> microphoneSession(double timeout) {
        SessionServices s = services();
        s.makeCapture = [this] {
            auto microphone = std::make_shared<CountedMicrophone>(openings);
            made.push_back(microphone);
            return std::make_unique<AudioCapture>(std::move(microphone));
        };
        s.microphoneTimeout = timeout;
        return std::make_unique<LectureSession>(
            *store, island, nullptr,
            [](const QString& lane) { return std::make_shared<FakeAnswerer>(lane); }, s);
    }

    std::shared_ptr<std::atomic<int>> openings = std::make_shared<std::atomic<int>>(0);
    std::vector<std::weak_ptr<AudioInput>> made;
};

bool serverHasInputs() {
    return !SoundSources::shared().inputs().names.isEmpty();
}

// The cases run only in the children their parents below start: disabled elsewhere.
using DISABLED_MicrophoneFaultsChild = MicrophoneFaultsChild;

TEST_F(DISABLED_MicrophoneFaultsChild,
       UnpluggedMicrophoneEndsTheLectureAndAnotherOffersLectureAgain) {
    SOUND_CHILD_CASE(server);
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
// fails after its time-out, later starts fail at once without opening anything, and once the
// server answers again the held opening lets its microphone go and a start listens.
TEST_F(DISABLED_MicrophoneFaultsChild, StalledSoundServerFailsStartsUntilItAnswersAgain) {
    SOUND_CHILD_CASE(server);
    // The server's inputs are known, as Lecture's system check finds them first.
    ASSERT_TRUE(test::spinUntil(serverHasInputs));
    const auto session = microphoneSession(0.3);
    const SessionState timedOut = SessionState::error(AudioCaptureError::timedOut().description());

    server.pause();
    // Resumed from another thread at the latest, so that a start blocking this one ends too.
    std::atomic<bool> resumed = false;
    std::thread resumer([&] {
        for (int i = 0; i < 600 && !resumed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        server.resume();
    });
    QStringList order;
    QTimer::singleShot(0, [&] { order << QStringLiteral("event loop"); });
    const bool started = test::runAsync(session->start()).ok();
    order << QStringLiteral("start ended");
    EXPECT_TRUE(started);
    EXPECT_EQ(session->state(), timedOut);
    EXPECT_EQ(order, (QStringList{"event loop", "start ended"}))
        << "the event loop ran while the microphone opened";

    // Still stalled: the same message at once, and no other opening.
    EXPECT_TRUE(test::runAsync(session->start()).ok());
    EXPECT_EQ(session->state(), timedOut);
    EXPECT_EQ(openings->load(), 1);

    resumed = true;
    resumer.join();
    EXPECT_TRUE(test::spinUntil([&] { return made.front().expired(); }))
        << "the held opening let its microphone go";
    EXPECT_TRUE(test::runAsync(session->start()).ok());
    EXPECT_EQ(session->state(), SessionState::listening());
    EXPECT_TRUE(test::runAsync(session->stop(false)).ok());
}

// The user's sound server restarted under a running lecture, then Stop and Listen: each start
// ends, listening or with a message (Qt 6.4's engine may not find the new server), and the
// process still exits cleanly (AllCasesInOneProcessExitCleanly checks).
TEST_F(DISABLED_MicrophoneFaultsChild, RestartedSoundServerThenStopAndListen) {
    SOUND_CHILD_CASE(server);
    ASSERT_TRUE(test::spinUntil(serverHasInputs));
    const auto session = microphoneSession(2);
    ASSERT_TRUE(test::runAsync(session->start()).ok());
    ASSERT_EQ(session->state(), SessionState::listening());

    ASSERT_TRUE(server.restart());
    EXPECT_TRUE(test::runAsync(session->stop(false)).ok());
    EXPECT_EQ(session->state(), SessionState::idle());
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_TRUE(test::runAsync(session->start()).ok());
        EXPECT_TRUE(session->state() == SessionState::listening() ||
                    session->state().kind == SessionState::Kind::error)
            << session->statusDetail().toStdString();
        if (session->state() == SessionState::listening()) {
            EXPECT_TRUE(test::runAsync(session->stop(false)).ok());
        }
    }
}

} // namespace

TEST(MicrophoneFaultsTest, UnpluggedMicrophoneEndsTheLectureAndAnotherOffersLectureAgain) {
    runInSoundChild(
        QStringLiteral(
            "DISABLED_MicrophoneFaultsChild.UnpluggedMicrophoneEndsTheLectureAndAnotherOffers"
            "LectureAgain"),
        1);
}

TEST(MicrophoneFaultsTest, StalledSoundServerFailsStartsUntilItAnswersAgain) {
    runInSoundChild(
        QStringLiteral(
            "DISABLED_MicrophoneFaultsChild.StalledSoundServerFailsStartsUntilItAnswersAgain"),
        1);
}

// Every case in one process on one server, in this file's order, which then exits with status 0.
// The restart comes last: Qt's engine may not find a restarted server, and a capture after it
// would then fail however the capture works.
TEST(MicrophoneFaultsTest, AllCasesInOneProcessExitCleanly) {
    runInSoundChild(QStringLiteral("DISABLED_MicrophoneFaultsChild.*"), 3);
}
