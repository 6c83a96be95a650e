// A microphone lost while listening (its sound server restarted, crashed or stalled): the
// session waits for it, goes on in the same lecture when it comes back, and otherwise ends the
// lecture as an unplugged microphone does. The real sound server's cases are in
// MicrophoneFaultsTest.
#include "AudioCaptureError.h"
#include "SessionFakes.h"

#include <gmock/gmock.h>

using namespace quorb;
using namespace quorb::lecture;
using namespace quorb::lecture::fakes;

namespace {

const QString waiting = QStringLiteral("Microphone lost. Waiting for it to come back…");

class LectureSessionMicrophoneTest : public SessionTest {
protected:
    // Moves the clock on in steps of the pause between tries, letting each try run.
    void tryFor(double seconds) {
        for (double spent = 0; spent < seconds; spent += 0.5) {
            clock.advance(0.5);
            QCoreApplication::processEvents();
        }
    }
};

TEST_F(LectureSessionMicrophoneTest, ALostMicrophoneThatComesBackGoesOnInTheSameLecture) {
    auto session = make();
    start(*session);
    hear(QStringLiteral("before the restart"), true, 0, 1);
    ASSERT_EQ(inputs.size(), 1);

    micPresent = false;
    inputs.last()->lose();
    ASSERT_TRUE(test::spinUntil([&] { return session->statusDetail() == waiting; }));
    EXPECT_EQ(session->state(), SessionState::listening());
    EXPECT_TRUE(session->hasWarning());
    // The island and the transcript window say so too.
    EXPECT_TRUE(session->waitsForMicrophone());
    EXPECT_EQ(island.notice, waiting);
    EXPECT_EQ(feed->notice, waiting);
    // Tries that find no microphone yet, then one that does.
    tryFor(2);
    EXPECT_EQ(session->statusDetail(), waiting);
    micPresent = true;
    tryFor(0.5);
    ASSERT_TRUE(test::spinUntil([&] { return session->statusDetail() != waiting; }));
    EXPECT_EQ(session->statusDetail(), QStringLiteral("Listening — General"));
    EXPECT_FALSE(session->hasWarning());
    EXPECT_FALSE(session->waitsForMicrophone());
    EXPECT_EQ(island.notice, QString());
    EXPECT_EQ(feed->notice, QString());
    EXPECT_EQ(inputs.last()->starts, 1);
    ASSERT_EQ(writer->gaps.size(), 1);
    EXPECT_LE(writer->gaps[0].first, writer->gaps[0].second);

    // A late word from the microphone let go changes nothing; the new one is heard.
    inputs.first()->lose();
    QCoreApplication::processEvents();
    EXPECT_EQ(session->statusDetail(), QStringLiteral("Listening — General"));
    hear(QStringLiteral("after the restart"), true, 3, 4);
    stop(*session, false);
    ASSERT_EQ(writer->lines.size(), 2);
    EXPECT_TRUE(writer->lines[0].endsWith(QStringLiteral(": before the restart")));
    EXPECT_TRUE(writer->lines[1].endsWith(QStringLiteral(": after the restart")));
    EXPECT_EQ(writer->gaps.size(), 1) << "the stretch is noted once";
    EXPECT_TRUE(writer->finalized);
}

TEST_F(LectureSessionMicrophoneTest, AMicrophoneNotBackInTimeEndsTheLectureWithItsSummary) {
    auto session = make();
    start(*session);
    hear(QString(300, u'y'), true, 0, 5);
    micPresent = false;
    inputs.last()->lose();
    ASSERT_TRUE(test::spinUntil([&] { return session->statusDetail() == waiting; }));
    const int tried = int(inputs.size());
    tryFor(SessionServices().microphoneGrace + 1);

    const QString message = AudioCaptureError::noInput().description();
    ASSERT_TRUE(test::spinUntil([&] { return session->state() == SessionState::error(message); }));
    EXPECT_EQ(session->statusDetail(), message);
    EXPECT_GT(int(inputs.size()), tried + 5) << "tried again all along";
    EXPECT_TRUE(writer->finalized);
    EXPECT_TRUE(writer->summary.has_value()) << "ended as a Stop ends it";
    EXPECT_EQ(writer->gaps.size(), 1);
    EXPECT_EQ(session->answerer(), nullptr);

    // No more tries once it ended; Listen works again once there is a microphone.
    const int made = int(inputs.size());
    tryFor(2);
    EXPECT_EQ(inputs.size(), made);
    micPresent = true;
    start(*session);
    EXPECT_EQ(session->state(), SessionState::listening());
    EXPECT_FALSE(session->hasWarning());
    stop(*session, false);
}

// A microphone that delivers nothing for a while shows the wait before it counts as lost, and
// audio again puts back what was said before; lost meanwhile, it is waited for as one wait.
TEST_F(LectureSessionMicrophoneTest, ASilentMicrophoneShowsTheWaitBeforeItCountsAsLost) {
    quietSeconds = 0.2;
    auto session = make();
    start(*session);
    ASSERT_EQ(inputs.size(), 1);
    // Silent before its first audio: a device waking up, which the input itself judges.
    test::spinUntil([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_FALSE(session->waitsForMicrophone());

    for (const bool lostMeanwhile : {false, true}) {
        SCOPED_TRACE(lostMeanwhile ? "then lost" : "back by itself");
        inputs.last()->deliver();
        ASSERT_TRUE(test::spinUntil([&] { return session->waitsForMicrophone(); }));
        EXPECT_EQ(session->statusDetail(), waiting);
        EXPECT_TRUE(session->hasWarning());
        EXPECT_EQ(island.notice, waiting);
        EXPECT_EQ(feed->notice, waiting);
        EXPECT_EQ(session->state(), SessionState::listening());
        if (lostMeanwhile) {
            // Opened anew at once, and back.
            inputs.last()->lose();
            ASSERT_TRUE(test::spinUntil([&] { return !session->waitsForMicrophone(); }));
            EXPECT_EQ(inputs.size(), 2);
        } else {
            // Delivering again, as a microphone does all the time.
            ASSERT_TRUE(test::spinUntil([&] {
                inputs.last()->deliver();
                return !session->waitsForMicrophone();
            }));
        }
        EXPECT_EQ(session->statusDetail(), QStringLiteral("Listening — General"));
        EXPECT_FALSE(session->hasWarning());
        EXPECT_EQ(island.notice, QString());
        EXPECT_EQ(feed->notice, QString());
    }
    EXPECT_EQ(inputs.size(), 2) << "a silent microphone is not opened anew by itself";
    stop(*session, false);
    EXPECT_EQ(writer->gaps.size(), 1);
}

TEST_F(LectureSessionMicrophoneTest, StopWhileWaitingEndsTheWaitAndNotesTheMissingAudio) {
    auto session = make();
    start(*session);
    micPresent = false;
    inputs.last()->lose();
    ASSERT_TRUE(test::spinUntil([&] { return session->statusDetail() == waiting; }));
    stop(*session, false);
    EXPECT_EQ(session->state(), SessionState::idle());
    EXPECT_FALSE(session->waitsForMicrophone());
    EXPECT_EQ(island.notice, QString());
    EXPECT_EQ(writer->gaps.size(), 1);
    EXPECT_TRUE(writer->finalized);
    const int made = int(inputs.size());
    micPresent = true;
    tryFor(2);
    EXPECT_EQ(inputs.size(), made) << "no try after the stop";
    EXPECT_EQ(session->state(), SessionState::idle());
}

} // namespace
