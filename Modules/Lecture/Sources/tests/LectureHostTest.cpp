// The Lecture host over a class store in the temporary home, with the real island, session and
// windows.
#include "LectureHost.h"
#include "AppSettings.h"
#include "AsyncTest.h"
#include "CLI/ClaudeCLIAnswerer.h"
#include "CLI/CodexCLIAnswerer.h"
#include "ClassDraft.h"
#include "ClassSettingsView.h"
#include "ClassSettingsWindowController.h"
#include "DiarizationRuntime.h"
#include "NotchSessionIsland.h"
#include "OneScreenDesktop.h"
#include "Preferences.h"
#include "TestHome.h"
#include "TranscriptWindowController.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <system_error>

using namespace quorb;
using namespace quorb::lecture;

namespace {

class NoDiarizer : public StreamingDiarizer {
public:
    void initialize(std::shared_ptr<StreamingDiarizationModel>) override {}
    std::optional<TimelineUpdate> process(const std::vector<float>&, int) override { return {}; }
    std::optional<TimelineUpdate> finalizeSession() override { return {}; }
    void reset() override {}
};

// Counts model loads; every load fails, as on a machine without the models.
class CountingRuntime : public DiarizationRuntime {
public:
    // Atomic because the test polls the count while a load may be running on another thread.
    std::atomic<int> loads{0};
    std::unique_ptr<StreamingDiarizer> createStreamingDiarizer() override {
        return std::make_unique<NoDiarizer>();
    }
    std::shared_ptr<StreamingDiarizationModel> obtainStreamingModel() override {
        // The count goes up before the throw, so a failed attempt is still seen as a started load.
        ++loads;
        throw std::runtime_error("no model here");
    }
    std::shared_ptr<SpeakerEmbeddingModels> obtainEmbeddingModels() override {
        throw std::runtime_error("no model here");
    }
    std::unique_ptr<SpeakerEmbeddingExtractor>
    createEmbeddingExtractor(std::shared_ptr<SpeakerEmbeddingModels>) override {
        // No embedding models can come from this runtime, because obtaining them throws, so there
        // is nothing to build an extractor from.
        return nullptr;
    }
};

class LectureHostTest : public ::testing::Test {
protected:
    // The home is reset before the test body makes a host, so settings written by an earlier test
    // do not leak into this one. A temporary folder that could not be made ends the test here.
    void SetUp() override {
        test::TestHome::reset();
        ASSERT_TRUE(dir.isValid());
    }

    // Each call gives a fresh desktop but the same folders and the same runtime, so several hosts
    // in one test share their data and their load count. Neither folder is created here.
    LectureHost::Options options(bool speakerDetection = false) {
        LectureHost::Options o;
        o.dataFolder = dir.filePath(QStringLiteral("data"));
        o.lecturesFolder = dir.filePath(QStringLiteral("Lectures"));
        o.diarizationRuntime = runtime;
        o.notch.environment = std::make_shared<fakes::OneScreenDesktop>();
        // The flag is captured by value, because the host may call this after options() has
        // returned and its parameter is gone.
        o.speakerDetection = [speakerDetection] { return speakerDetection; };
        return o;
    }

    // Hosts are locals of the test bodies, so they are destroyed before this member removes the
    // folder under them.
    QTemporaryDir dir;
    std::shared_ptr<CountingRuntime> runtime = std::make_shared<CountingRuntime>();
    int changes = 0;
};

// Only the paths are handed over; the host itself has to create data/classes. It must also have a
// named current class at once, with the transcript feed carrying the same name.
TEST_F(LectureHostTest, BuildsOverTheDataFolderAndCountsEarlierData) {
    LectureHost host([this] { ++changes; }, options());
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("data/classes"))).exists());
    EXPECT_TRUE(host.islandShown());
    EXPECT_EQ(host.found(), LectureDataFound{}) << "no lectures folder: nothing counted";
    EXPECT_EQ(host.state(), SessionState::idle());
    EXPECT_EQ(host.transcriptFeed().className(), host.className());
    EXPECT_FALSE(host.className().isEmpty());
}

TEST_F(LectureHostTest, AnUnusableDataFolderThrowsBeforeAnythingIsMade) {
    // A plain file placed at the path of the data folder means no directory can be created there,
    // whatever the user's rights. The constructor has to report that as std::system_error instead
    // of leaving a half-built host.
    QFile blocker(dir.filePath(QStringLiteral("data")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(LectureHost([] {}, options()), std::system_error);
}

// The inner scope destroys the first host before the second is built over the same folder, so the
// two never run together.
TEST_F(LectureHostTest, SpeakerDetectionDecidesTheBackgroundModelLoad) {
    {
        LectureHost host([] {}, options(false));
        EXPECT_FALSE(host.preloadStarted());
        // A load would start in the background, so a zero count right after construction would
        // prove little. The wait gives an unwanted load time to show up.
        QTest::qWait(50);
        EXPECT_EQ(runtime->loads.load(), 0);
    }
    LectureHost host([] {}, options(true));
    EXPECT_TRUE(host.preloadStarted());
    // The load is not finished when the constructor returns, so the count is polled. The runtime
    // is shared with the first host, so reaching exactly 1 also means that one added nothing.
    EXPECT_TRUE(test::spinUntil([&] { return runtime->loads.load() == 1; }));
}

TEST_F(LectureHostTest, TurnOffWhileIdleHidesTheIslandAndCanRepeat) {
    LectureHost host([] {}, options());
    ASSERT_TRUE(test::runAsync(host.turnOff()).ok());
    EXPECT_FALSE(host.islandShown());
    EXPECT_EQ(host.state(), SessionState::idle());
    // A second turn-off finds the island already hidden and must still succeed, since callers need
    // not track whether the host is on.
    ASSERT_TRUE(test::runAsync(host.turnOff()).ok());
    EXPECT_FALSE(host.islandShown());
    host.turnOn();
    EXPECT_TRUE(host.islandShown());
}

// The transcript window can be asked for before it is opened, but it stays hidden until
// openTranscript().
TEST_F(LectureHostTest, TheMenuAndScreenOpenTheWindowsOnTheCurrentClass) {
    LectureHost host([] {}, options());
    EXPECT_FALSE(host.transcriptWindow().isVisible());
    host.openTranscript();
    EXPECT_TRUE(host.transcriptWindow().isVisible());
    host.openClassSettings();
    EXPECT_TRUE(host.classSettings().window().isVisible());
    QMenu menu;
    host.addMenuItems(menu);
    EXPECT_FALSE(menu.actions().isEmpty());
}

// A desktop on which the island cannot show (Wayland without XWayland, say).
class IslandlessDesktop : public fakes::OneScreenDesktop {
public:
    // Everything else stays as on the one-screen desktop, so this answer alone accounts for the
    // missing island.
    bool available() const override { return false; }
};

// The same desktop is tried with and without the restart hook, then compared with one that can
// show the island. The three hosts live side by side until the test ends.
TEST_F(LectureHostTest, WithoutAnIslandLectureSaysSoAndAnswersReachTheTranscript) {
    LectureHost::Options o = options();
    o.notch.environment = std::make_shared<IslandlessDesktop>();
    LectureHost host([] {}, std::move(o));
    EXPECT_FALSE(host.islandShown());
    EXPECT_EQ(host.islandProblem(), NotchSessionIsland::unavailableText());
    QMenu menu;
    host.addMenuItems(menu);
    QStringList shown;
    // The problem text has to be readable in the menu too. Titles are compared trimmed, so padding
    // around an entry does not matter.
    for (const QAction* action : menu.actions())
        shown << action->text().trimmed();
    EXPECT_TRUE(shown.contains(NotchSessionIsland::unavailableText()))
        << shown.join(u'|').toStdString();

    // Turned on in a run that a restart would put on XWayland: the text says so.
    LectureHost::Options later = options();
    later.notch.environment = std::make_shared<IslandlessDesktop>();
    later.restartShowsIsland = [] { return true; };
    LectureHost restartable([] {}, std::move(later));
    EXPECT_EQ(restartable.islandProblem(), NotchSessionIsland::restartText());

    // What the session puts on the island reaches the transcript window instead.
    NotchSessionIsland island(host.notch(), &host.transcriptFeed());
    // An open question is written as asker, colon and question, with an ellipsis on the second
    // line until an answer comes.
    island.showQuestion(QStringLiteral("What is mass?"), QStringLiteral("Teacher"), false);
    EXPECT_EQ(host.transcriptFeed().islandText(), QStringLiteral("Teacher: What is mass?\n…"));
    // The answer takes the place of the ellipsis, while the question line with its asker is kept.
    island.updateAnswer(QStringLiteral("How much matter"), true);
    EXPECT_EQ(host.transcriptFeed().islandText(),
              QStringLiteral("Teacher: What is mass?\nHow much matter"));
    // With an empty asker the "Teacher: " prefix is dropped, and the new pair replaces the earlier
    // text instead of being added to it.
    island.present(QStringLiteral("Why?"), QStringLiteral("Because."), QString(), false);
    EXPECT_EQ(host.transcriptFeed().islandText(), QStringLiteral("Why?\nBecause."));

    // Where the island shows, the transcript window stays as it was.
    LectureHost withIsland([] {}, options());
    EXPECT_TRUE(withIsland.islandProblem().isEmpty());
    NotchSessionIsland shownIsland(withIsland.notch(), &withIsland.transcriptFeed());
    shownIsland.present(QStringLiteral("Why?"), QStringLiteral("Because."), QString(), false);
    EXPECT_TRUE(withIsland.transcriptFeed().islandText().isEmpty());
}

// The factory functions are static and read the settings when called, so no host is built and a
// changed engine applies to the next call.
TEST_F(LectureHostTest, AnswerEnginesFollowTheEngineChoice) {
    const auto settings = AppSettings::lectureDefaults();
    settings->setValue(AppSettings::Keys::engine, QStringLiteral("codex"));
    for (const QString lane : {"routine", "fast", "ask"}) {
        const auto engine = LectureHost::makeAnswerer(lane);
        // The factory returns the engine through a general type, so the cast is what shows which
        // engine was made. It gives null for the wrong one, and the assertion stops before the
        // pointer is used.
        const auto* codex = dynamic_cast<const CodexCLIAnswerer*>(engine.get());
        ASSERT_NE(codex, nullptr) << lane.toStdString();
        EXPECT_EQ(codex->timeout, 60.0);
        EXPECT_EQ(codex->workingDirectory, AppSettings::cliWorkingDirectory());
        EXPECT_EQ(codex->model(), AppSettings::model(AnswerEngine::codexCLI));
    }
    // A turn-off waits for a final summary as long as the engine's run may take.
    EXPECT_EQ(LectureHost::summaryTimeout(), 60.0);

    // The same lanes are asked for again after the switch, which shows that the earlier codex
    // choice was not remembered.
    settings->setValue(AppSettings::Keys::engine, QStringLiteral("claude"));
    for (const QString lane : {"routine", "fast", "ask"}) {
        const auto engine = LectureHost::makeAnswerer(lane);
        EXPECT_NE(dynamic_cast<const ClaudeCLIAnswerer*>(engine.get()), nullptr);
        const ClaudeCLIConfiguration c = LectureHost::claudeConfiguration(lane, "/w");
        EXPECT_EQ(c.name, lane);
        EXPECT_EQ(c.workingDirectory, "/w");
        // The Claude engine has two limits, 30 for a turn and 150 for a one-shot run. The summary
        // timeout checked below equals the longer one, so a turn-off does not give up on a summary
        // after 30.
        EXPECT_EQ(c.turnTimeout, 30);
        EXPECT_EQ(c.oneShotTimeout, 150);
        EXPECT_EQ(c.recycleAfterTurns, 12);
        EXPECT_TRUE(c.warmUpTurn);
        // The models are held as functions, not strings, so each call looks up the value afresh.
        EXPECT_EQ(c.model(), AppSettings::model(AnswerEngine::claudeCLI));
        EXPECT_EQ(c.summaryModel(), AppSettings::summaryModel());
    }
    EXPECT_EQ(LectureHost::summaryTimeout(), 150.0);
    // A model changed later reaches engines already made.
    const ClaudeCLIConfiguration c = LectureHost::claudeConfiguration("fast", "/w");
    // The configuration above was made before this change, yet its model() has to return the new
    // name.
    AppSettings::setModel(QStringLiteral("sonnet-x"), AnswerEngine::claudeCLI);
    EXPECT_EQ(c.model(), "sonnet-x");
}

} // namespace
