// The microphone through a private sound server when things go wrong: the server does not answer
// Lecture's first look, the only input goes away while Lecture runs and comes back, the server
// stops answering while the microphone opens, and the server restarts, crashes or stalls under a
// running lecture. The cases run in child processes (see SoundServerChild.h): all but the last
// each in one of its own, and all of them in one more, which must still exit cleanly.
#include "AudioCaptureError.h"
#include "ContinuousClock.h"
#include "ControllerFakes.h"
#include "DeviceAudioInput.h"
#include "LectureEngine.h"
#include "Preferences.h"
#include "SessionFakes.h"
#include "SoundServerChild.h"
#include "SoundSources.h"
#include "SpeechModel.h"
#include "SpeechTranscriber.h"

#include <QDir>
#include <QRegularExpression>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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

    // A session as the application makes it: the default microphone, opened again when lost,
    // the on-device transcriber and the real clock; the microphone may be lost for `grace` s.
    std::unique_ptr<LectureSession> listeningSession(double grace) {
        SessionServices s = services();
        s.makeCapture = [this] {
            auto capture = std::make_unique<AudioCapture>(
                AudioCapture::InputFactory([] { return std::make_shared<DeviceAudioInput>(); }));
            captures << capture.get();
            return capture;
        };
        s.makeTranscriber = [](AudioCapture& capture) -> std::unique_ptr<Transcriber> {
            return std::make_unique<SpeechTranscriber>(capture);
        };
        s.now = [] { return QDateTime::currentDateTimeUtc(); };
        s.sleep = ContinuousClock::sleeper();
        s.microphoneTimeout = 2;
        s.microphoneGrace = grace;
        return std::make_unique<LectureSession>(
            *store, island, nullptr,
            [](const QString& lane) { return std::make_shared<FakeAnswerer>(lane); }, s);
    }

    // Plays the spoken question into the microphone; true once the transcript has a new line
    // with most of its words.
    bool saysTheQuestion(sound::PrivateSoundServer& server) {
        const int before = int(writer->lines.size());
        const auto playing =
            server.startPlaying(QDir(QStringLiteral(QUORB_LECTURE_AUDIO_FIXTURES))
                                    .filePath(QStringLiteral("capital-of-france.wav")));
        const bool heard = test::spinUntil(
            [&] {
                for (const QString& line : writer->lines.mid(before)) {
                    const QStringList words =
                        line.toLower().split(QRegularExpression(QStringLiteral("[^a-z]+")));
                    int matched = 0;
                    for (const char* word : {"what", "is", "the", "capital", "of", "france"})
                        matched += words.contains(QLatin1String(word)) ? 1 : 0;
                    if (matched >= 4)
                        return true;
                }
                return false;
            },
            std::chrono::seconds(30));
        // Played to its end, so that none of it is heard later.
        playing->waitForFinished(10000);
        return heard;
    }

    std::shared_ptr<std::atomic<int>> openings = std::make_shared<std::atomic<int>>(0);
    std::vector<std::weak_ptr<AudioInput>> made;
};

// The server stopped (not gone) until `resume()`, or a minute at the latest, resumed then from
// another thread so that a start blocking this one ends too.
class Paused {
public:
    explicit Paused(sound::PrivateSoundServer& server)
        : m_server(server) {
        server.pause();
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::minutes(1), [this] { return m_resumed; });
            m_server.resume();
        });
    }
    ~Paused() { resume(); }
    void resume() {
        {
            std::lock_guard lock(m_mutex);
            m_resumed = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    sound::PrivateSoundServer& m_server;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_resumed = false;
    std::thread m_thread;
};

bool serverHasInputs() {
    return !SoundSources::shared().inputs().names.isEmpty();
}

// The cases run only in the children their parents below start: disabled elsewhere.
using DISABLED_MicrophoneFaultsChild = MicrophoneFaultsChild;

// A sound server that takes the connection but does not answer, from before Lecture first looks
// at it (this case comes first in its process): asked on the interface thread, the engine never
// waits for it. An input is assumed and none is opened until the server answers; its first
// answer is announced.
TEST_F(DISABLED_MicrophoneFaultsChild, AServerThatDoesNotAnswerIsNotWaitedFor) {
    SOUND_CHILD_CASE(server);
    const LectureEngine* engine = LectureEngine::shared();
    ASSERT_NE(engine, nullptr);
    server.pause();
    QObject watcher;
    int announced = 0;
    engine->watchAudioInputs(&watcher, [&] { ++announced; });
    EXPECT_TRUE(engine->hasAudioInput());
    EXPECT_FALSE(engine->makeMicrophone()->format().isValid());

    server.resume();
    ASSERT_TRUE(test::spinUntil([&] { return announced > 0; }));
    EXPECT_TRUE(engine->hasAudioInput());
    EXPECT_TRUE(engine->makeMicrophone()->format().isValid());
}

// The only microphone unplugged while Lecture runs: Lecture stays on (its menu too) and says
// there is no input, and it is ready to listen again once another is plugged in.
TEST_F(DISABLED_MicrophoneFaultsChild,
       UnpluggedMicrophoneEndsTheLectureAndAnotherOffersListenAgain) {
    SOUND_CHILD_CASE(server);
    ASSERT_TRUE(SpeechModel::isInstalled(SpeechModel::defaultDirectory()));
    Preferences defaults;
    defaults.setValue(lecture::LectureController::onKey, true);
    ControllerRig rig;
    lecture::LectureController::Services parts = rig.services();
    // The real checks: the speech model, and the audio inputs the sound server offers.
    parts.supported = nullptr;
    parts.hasAudioInput = nullptr;
    lecture::LectureController lecture(defaults, parts);
    lecture.checkSystem();
    ASSERT_TRUE(lecture.isSupported());
    lecture.setAllowed(true);
    ASSERT_TRUE(test::spinUntil([&] {
        return lecture.isRunning() && !lecture.isApplying() && !rig.host->inputs.isEmpty();
    }));
    EXPECT_EQ(rig.host->inputs, QList<bool>{true});
    rig.host->state = SessionState::listening();
    rig.host->calls.clear();

    ASSERT_TRUE(server.unplug());
    ASSERT_TRUE(test::spinUntil([&] { return !lecture.hasAudioInput() && !lecture.isApplying(); }));
    EXPECT_EQ(rig.host->inputs, (QList<bool>{true, false}));
    EXPECT_EQ(lecture.status(), AudioCaptureError::noInput().description());
    EXPECT_TRUE(lecture.isSupported());
    EXPECT_TRUE(lecture.isRunning());
    EXPECT_TRUE(rig.host->shown);
    EXPECT_FALSE(rig.host->calls.contains(QStringLiteral("turnOff")));

    ASSERT_TRUE(server.plug());
    ASSERT_TRUE(test::spinUntil([&] { return lecture.hasAudioInput() && !lecture.isApplying(); }));
    EXPECT_EQ(rig.host->inputs, (QList<bool>{true, false, true}));
    EXPECT_EQ(lecture.status(), QStringLiteral("Not listening. Class: Biology."));

    // The sound server away for longer than its inputs are kept (a restart that does not come
    // back in time): the same, while Lecture and its menu stay, and the same again once it is
    // back.
    int saidNoInput = 0;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (lecture.status() == AudioCaptureError::noInput().description() &&
            lecture.isSupported() && lecture.isRunning() && rig.host->shown)
            ++saidNoInput;
    });
    look.start(50);
    ASSERT_TRUE(server.restart(SoundSources::serverGrace + 2, true));
    ASSERT_TRUE(test::spinUntil([&] { return lecture.hasAudioInput() && !lecture.isApplying(); }));
    look.stop();
    EXPECT_GT(saidNoInput, 0);
    EXPECT_EQ(rig.host->inputs, (QList<bool>{true, false, true, false, true}));
    EXPECT_EQ(lecture.status(), QStringLiteral("Not listening. Class: Biology."));
    EXPECT_FALSE(rig.host->calls.contains(QStringLiteral("turnOff")));
}

// A Stop while the microphone opens on a server that does not answer acts at once: the start
// ends and the microphone is let go while the server still does not answer, well before the
// opening's own time-out (10 s) would end it.
TEST_F(DISABLED_MicrophoneFaultsChild, StopWhileTheMicrophoneOpensActsAtOnce) {
    SOUND_CHILD_CASE(server);
    ASSERT_TRUE(test::spinUntil(serverHasInputs));
    const auto session = microphoneSession(60);
    Paused paused(server);
    bool started = false;
    auto starting = [](LectureSession* s, bool* done) -> QCoro::Task<void> {
        co_await s->start();
        *done = true;
    }(session.get(), &started);
    ASSERT_TRUE(test::spinUntil([&] { return openings->load() == 1; }));
    ASSERT_EQ(session->state(), SessionState::starting());

    stop(*session, false);
    EXPECT_EQ(session->state(), SessionState::idle());
    EXPECT_TRUE(
        test::spinUntil([&] { return started && made.front().expired(); }, std::chrono::seconds(5)))
        << "the opening went on after the stop";
    paused.resume();
    ASSERT_TRUE(test::runAsync(std::move(starting)).ok());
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

    Paused paused(server);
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

    paused.resume();
    EXPECT_TRUE(test::spinUntil([&] { return made.front().expired(); }))
        << "the held opening let its microphone go";
    EXPECT_TRUE(test::runAsync(session->start()).ok());
    EXPECT_EQ(session->state(), SessionState::listening());
    EXPECT_TRUE(test::runAsync(session->stop(false)).ok());
}

// The user's sound server restarted (or crashed and restarted, or stalled) under a running
// lecture: the lecture goes on and hears what is said after it, with the missing audio noted,
// or, past the microphone's grace, it ends with the unplugged microphone's message, and Listen
// works again and hears.
TEST_F(DISABLED_MicrophoneFaultsChild, SoundServerGoneMidLectureGoesOnOrEndsSayingWhy) {
    SOUND_CHILD_CASE(server);
    ASSERT_TRUE(SpeechModel::isInstalled(SpeechModel::defaultDirectory()));
    ASSERT_TRUE(test::spinUntil(serverHasInputs));
    enum class Fault { restart, crash, stall };
    struct Case {
        const char* name;
        Fault fault;
        double down;
        double grace;
        bool back;
    };
    const Case cases[] = {
        {"restarted after 1 s", Fault::restart, 1, 10, true},
        {"crashed, back after 5 s", Fault::crash, 5, 10, true},
        {"stalled for 3 s", Fault::stall, 3, 10, true},
        {"away past the grace", Fault::crash, 4, 2, false},
    };
    const QString noInput = AudioCaptureError::noInput().description();
    const QString waiting = QStringLiteral("Microphone lost. Waiting for it to come back…");
    // None of this is an unplugged microphone: the list of inputs that Lecture watches stands.
    QObject watcher;
    int inputChanges = 0;
    SoundSources::shared().watch(&watcher, [&] { ++inputChanges; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto session = listeningSession(c.grace);
        ASSERT_TRUE(test::runAsync(session->start()).ok());
        ASSERT_EQ(session->state(), SessionState::listening())
            << session->statusDetail().toStdString();
        const QString listening = session->statusDetail();
        // The microphone delivers before anything goes wrong: a device waking up is no stall.
        ASSERT_TRUE(test::spinUntil([&] { return captures.last()->heardUntil().has_value(); }));

        // Meanwhile the status line, the island and the transcript window say that it waits.
        int sawWait = 0;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (session->state() == SessionState::listening() && session->waitsForMicrophone() &&
                session->statusDetail() == waiting && island.notice == waiting &&
                feed->notice == waiting)
                ++sawWait;
        });
        look.start(50);
        if (c.fault == Fault::stall) {
            server.pause();
            test::spinUntil([] { return false; },
                            std::chrono::milliseconds(qRound64(c.down * 1000)));
            server.resume();
        } else {
            ASSERT_TRUE(server.restart(c.down, c.fault == Fault::crash));
        }
        const bool ended = test::spinUntil(
            [&] {
                return c.back ? writer->gaps.size() == 1 && session->statusDetail() == listening
                              : session->state() == SessionState::error(noInput);
            },
            std::chrono::seconds(30));
        ASSERT_TRUE(ended) << session->statusDetail().toStdString();
        look.stop();
        EXPECT_GT(sawWait, 0);
        EXPECT_EQ(island.notice, QString());
        ASSERT_EQ(writer->gaps.size(), 1);
        EXPECT_LT(writer->gaps[0].first, writer->gaps[0].second);
        if (c.back) {
            // The same lecture goes on, on a microphone opened anew as Listen opens it.
            EXPECT_EQ(session->state(), SessionState::listening());
        } else {
            EXPECT_TRUE(writer->finalized);
            // Listen works again once the server is back.
            ASSERT_TRUE(test::spinUntil(serverHasInputs));
            ASSERT_TRUE(test::runAsync(session->start()).ok());
            ASSERT_EQ(session->state(), SessionState::listening())
                << session->statusDetail().toStdString();
        }
        // And hears what is said, with no other stretch missing.
        EXPECT_TRUE(saysTheQuestion(server)) << writer->lines.join(u'\n').toStdString();
        EXPECT_EQ(writer->gaps.size(), c.back ? 1 : 0);
        ASSERT_TRUE(test::runAsync(session->stop(false)).ok());
        EXPECT_EQ(inputChanges, 0);
    }
}

} // namespace

TEST(MicrophoneFaultsTest, UnpluggedMicrophoneEndsTheLectureAndAnotherOffersListenAgain) {
    runInSoundChild(
        QStringLiteral(
            "DISABLED_MicrophoneFaultsChild.UnpluggedMicrophoneEndsTheLectureAndAnotherOffers"
            "ListenAgain"),
        1);
}

TEST(MicrophoneFaultsTest, AServerThatDoesNotAnswerIsNotWaitedFor) {
    runInSoundChild(
        QStringLiteral("DISABLED_MicrophoneFaultsChild.AServerThatDoesNotAnswerIsNotWaitedFor"), 1);
}

TEST(MicrophoneFaultsTest, StopWhileTheMicrophoneOpensActsAtOnce) {
    runInSoundChild(
        QStringLiteral("DISABLED_MicrophoneFaultsChild.StopWhileTheMicrophoneOpensActsAtOnce"), 1);
}

TEST(MicrophoneFaultsTest, StalledSoundServerFailsStartsUntilItAnswersAgain) {
    runInSoundChild(
        QStringLiteral(
            "DISABLED_MicrophoneFaultsChild.StalledSoundServerFailsStartsUntilItAnswersAgain"),
        1);
}

// Every case in one process on one server, in this file's order, which then exits with status 0.
// The sound server restarted, crashed and stalled under a lecture runs only here: the process
// must still end cleanly after all of that.
TEST(MicrophoneFaultsTest, AllCasesInOneProcessExitCleanly) {
    runInSoundChild(QStringLiteral("DISABLED_MicrophoneFaultsChild.*"), 5);
}
