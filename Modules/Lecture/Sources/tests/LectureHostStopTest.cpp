// Ending a lecture through the host: a turn-off (what quitting waits for) that finds the user's
// Stop under way, a stop during a rolling summary, and a microphone that goes away. The engines
// are the real `claude` engine over our stand-in tool where their children matter.
#include "CLI/ClaudeCLIAnswerer.h"
#include "LectureHost.h"
#include "OneScreenDesktop.h"
#include "SessionFakes.h"
#include "TranscriptFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <memory>
#include <vector>

using namespace quorb;
using namespace quorb::lecture;
using namespace quorb::lecture::fakes;

namespace {

const QString keyPoints = QStringLiteral("- Cells divide.\n- DNA copies.");

class LectureHostStopTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        ASSERT_TRUE(m_tools.isValid());
        toolEnv.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        toolEnv.insert(QStringLiteral("FIXTURE_PIDS"), m_tools.filePath(QStringLiteral("pids")));
        toolEnv.insert(QStringLiteral("FIXTURE_MODE"), QStringLiteral("claude"));
        toolEnv.insert(QStringLiteral("FIXTURE_REPLY"), QStringLiteral("silent"));
    }

    void TearDown() override {
        // No tool outlives the test, whatever it asserted.
        EXPECT_TRUE(test::spinUntil([this] { return runningTools().isEmpty(); }))
            << "left running: " << runningTools().join(u' ').toStdString();
        SessionTest::TearDown();
    }

    // The `claude` engine over the stand-in; its warm-up check does not wait.
    std::shared_ptr<Answerer> toolEngine(const QString& lane) {
        ClaudeCLIConfiguration config;
        config.resolveExecutable = [] {
            return std::optional(QStringLiteral(QUORB_LECTURE_TOOL_FIXTURE));
        };
        config.model = [] { return QStringLiteral("haiku"); };
        config.summaryModel = [] { return QStringLiteral("sonnet"); };
        config.workingDirectory = m_tools.path();
        config.environment = [this] { return toolEnv; };
        config.name = lane;
        config.warmUpTurn = false;
        config.sleep = [](double, CancelToken cancel) -> QCoro::Task<void> {
            cancel.throwIfCancelled();
            co_return;
        };
        auto engine = std::make_shared<ClaudeCLIAnswerer>(config);
        made.push_back(engine);
        return engine;
    }

    // Every engine made has been let go: nothing of the lecture still runs.
    bool enginesGone() const {
        return std::all_of(made.cbegin(), made.cend(),
                           [](const std::weak_ptr<Answerer>& engine) { return engine.expired(); });
    }

    LectureHost::Options options(bool realEngines) {
        LectureHost::Options o;
        o.dataFolder = m_dir.filePath(QStringLiteral("host"));
        o.lecturesFolder = m_dir.filePath(QStringLiteral("Lectures"));
        o.services = services();
        o.notch.environment = std::make_shared<OneScreenDesktop>();
        o.speakerDetection = [] { return false; };
        if (realEngines) {
            o.makeAnswerer = [this](const QString& lane) { return toolEngine(lane); };
        } else {
            o.makeAnswerer = [this](const QString& lane) {
                auto engine = std::make_shared<FakeAnswerer>(lane);
                engines << engine;
                return engine;
            };
        }
        return o;
    }

    // Tools of ours still running (zombies aside).
    QStringList runningTools() const {
        QFile file(m_tools.filePath(QStringLiteral("pids")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList running;
        for (const QString& pid :
             QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray fields = stat.readAll();
            if (fields.mid(fields.lastIndexOf(')') + 2, 1) != "Z")
                running << pid;
        }
        return running;
    }

    // The one transcript of the current class, as written.
    static QString transcript(const LectureSession& session) {
        const QDir folder(TranscriptFolder::path(session.currentClass().folderName()));
        const QStringList files = folder.entryList({QStringLiteral("*.md")}, QDir::Files);
        if (files.size() != 1)
            return QStringLiteral("%1 transcripts").arg(files.size());
        QFile file(folder.filePath(files.first()));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    EnvironmentMap toolEnv;
    std::vector<std::weak_ptr<Answerer>> made;
    QTemporaryDir m_tools;
};

// Stop, then Quit while "Summarizing…": the quit waits for the summary, so the transcript gets
// its final form and the class its key points, and no tool is left behind.
TEST_F(LectureHostStopTest, QuitWhileSummarizingFinishesTheLecture) {
    toolEnv.insert(QStringLiteral("FIXTURE_ONESHOT_MODE"), QStringLiteral("print"));
    toolEnv.insert(QStringLiteral("FIXTURE_DELAY_MS"), QStringLiteral("600"));
    toolEnv.insert(QStringLiteral("FIXTURE_OUT"), QStringLiteral("## Key points\n\n") + keyPoints);
    LectureHost::Options o = options(true);
    o.services.makeWriter = nullptr; // the real Markdown transcript
    LectureHost host([] {}, std::move(o));
    LectureSession& session = host.session();
    ASSERT_TRUE(test::runAsync(session.start()).ok());
    ASSERT_EQ(session.state(), SessionState::listening());
    hear(QStringLiteral("Cells divide and grow. ").repeated(12), true, 0, 10);

    auto stopping = session.stop(true);
    ASSERT_TRUE(
        test::spinUntil([&] { return session.statusDetail() == QStringLiteral("Summarizing…"); }));
    ASSERT_TRUE(test::runAsync(host.turnOff()).ok());

    EXPECT_EQ(session.state(), SessionState::idle());
    EXPECT_FALSE(host.islandShown());
    const QString text = transcript(session);
    EXPECT_TRUE(text.contains(QStringLiteral("## Key points\n\n") + keyPoints))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("## Questions asked"))) << text.toStdString();
    const ClassMemory memory = host.store().loadMemory(session.currentClass().id);
    ASSERT_EQ(memory.lectures.size(), 1);
    EXPECT_EQ(memory.lectures[0].keyPoints, keyPoints);
    ASSERT_TRUE(test::runAsync(std::move(stopping)).ok());
    EXPECT_TRUE(test::spinUntil([this] { return enginesGone(); }));
}

TEST_F(LectureHostStopTest, StopDuringARollingSummaryEndsItsTool) {
    toolEnv.insert(QStringLiteral("FIXTURE_ONESHOT_MODE"), QStringLiteral("sleep"));
    LectureHost host([] {}, options(true));
    LectureSession& session = host.session();
    ASSERT_TRUE(test::runAsync(session.start()).ok());
    clock.advance(241);
    hear(QString(1600, u'a'), true, 0, 10);
    // The routine and fast engines' processes, and the summary's run.
    ASSERT_TRUE(test::spinUntil([&] { return runningTools().size() == 3; }));

    QElapsedTimer elapsed;
    elapsed.start();
    ASSERT_TRUE(test::runAsync(session.stop(false)).ok());
    EXPECT_TRUE(
        test::spinUntil([&] { return runningTools().isEmpty(); }, std::chrono::milliseconds(2500)));
    EXPECT_LT(elapsed.elapsed(), 2500);
    // The summary's run has ended too, not only its tool.
    EXPECT_TRUE(test::spinUntil([this] { return enginesGone(); }));
}

// The microphone goes away: the lecture ends as the user's Stop ends it, with its summary, and
// the host turns off.
TEST_F(LectureHostStopTest, LostInputFinishesTheLectureThenTurnsOff) {
    LectureHost host([] {}, options(false));
    LectureSession& session = host.session();
    ASSERT_TRUE(test::runAsync(session.start()).ok());
    hear(QString(300, u'y'), true, 0, 5);
    ASSERT_TRUE(test::runAsync(host.inputLost()).ok());

    EXPECT_EQ(session.state(), SessionState::idle());
    ASSERT_TRUE(writer->finalized);
    ASSERT_TRUE(writer->summary.has_value());
    EXPECT_TRUE(writer->summary->startsWith(QStringLiteral("## Key points\n\n") + keyPoints));
    EXPECT_EQ(host.store().loadMemory(session.currentClass().id).lectures.size(), 1);
    EXPECT_FALSE(host.islandShown());
    host.turnOn();
    EXPECT_TRUE(host.islandShown());
}

} // namespace
