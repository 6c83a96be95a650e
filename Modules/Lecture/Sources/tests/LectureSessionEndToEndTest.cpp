// A spoken question through the real capture path, transcriber and engine process to the island.
#include "AsyncTest.h"
#include "SessionRig.h"
#include "TestHome.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorb;
using namespace quorb::lecture;

namespace {

// Plays a recorded question through a whole LectureSession with real transcription and an engine
// fixture, then checks that the island, history, store and transcript file agree on it. Start, the
// first question, the first final segment and stop are each awaited under a time limit, because
// the work goes on while the test spins the event loop. The stored detections and the transcript
// are read only after the stop has succeeded.
TEST(LectureSessionEndToEnd, SpokenQuestionReachesTheIslandWithItsAnswer) {
    test::TestHome::reset();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ClassStore store(dir.filePath(QStringLiteral("data")));
    const QString engineDir = dir.filePath(QStringLiteral("engine"));
    ASSERT_TRUE(QDir().mkdir(engineDir));
    QFile::setPermissions(engineDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString transcript = dir.filePath(QStringLiteral("transcript.md"));
    const QString recording =
        QDir(QStringLiteral(QUORB_LECTURE_AUDIO_FIXTURES)).filePath("capital-of-france.wav");

    rig::RecordingIsland island;
    QStringList lanesMade;
    // The factory lambda captures lanesMade and engineDir by reference. Both are declared before
    // the session, so they are destroyed after it.
    LectureSession session(
        store, island, nullptr,
        [&](const QString& lane) {
            lanesMade << lane;
            return rig::fixtureEngine(lane, QStringLiteral(QUORB_LECTURE_TOOL_FIXTURE), engineDir);
        },
        rig::services(recording, FileAudioInput::Pace::asFastAsPossible, transcript));

    ASSERT_TRUE(test::runAsync(session.start(), std::chrono::seconds(30)).ok());
    ASSERT_EQ(session.state(), SessionState::listening()) << session.statusDetail().toStdString();
    EXPECT_EQ(lanesMade, (QStringList{QStringLiteral("routine"), QStringLiteral("fast")}));

    ASSERT_TRUE(
        test::spinUntil([&] { return !island.questions.isEmpty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(island.questions.first(), QStringLiteral("What is the capital of France?"));
    // There is no second wait here: the answer has to be in place by the time the question shows
    // up.
    EXPECT_EQ(island.answer, QStringLiteral("Paris."));
    // The early job and the final line are one question.
    ASSERT_TRUE(test::spinUntil([&] { return !session.buffer().segments().isEmpty(); },
                                std::chrono::seconds(30)));

    ASSERT_TRUE(test::runAsync(session.stop(false), std::chrono::seconds(30)).ok());
    EXPECT_EQ(session.state(), SessionState::idle());
    // Counted again after the stop, when the final line has also arrived and could have raised the
    // question twice.
    EXPECT_EQ(island.questions.size(), 1);
    ASSERT_EQ(session.history().size(), 1);
    EXPECT_EQ(session.history().first().answer, QStringLiteral("Paris."));
    EXPECT_EQ(store.loadDetections(session.currentClass().id), session.history());
    QFile file(transcript);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Lower-cased so that the checks do not depend on how the transcriber capitalises.
    const QString written = QString::fromUtf8(file.readAll()).toLower();
    EXPECT_TRUE(written.startsWith(QStringLiteral("speaker: "))) << written.toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral("capital"))) << written.toStdString();
}

} // namespace
