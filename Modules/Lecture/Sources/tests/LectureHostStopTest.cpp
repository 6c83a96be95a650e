// Ending a lecture through the host: a turn-off (what quitting waits for) that finds the user's
// Stop under way, a stop during a rolling summary, and a microphone that goes away. The engines
// are the real `claude` engine over our stand-in tool where their children matter.
#include "CLI/ClaudeCLIAnswerer.h"
#include "DiarizationRuntime.h"
#include "FileAudioInput.h"
#include "LectureHost.h"
#include "OneScreenDesktop.h"
#include "SessionFakes.h"
#include "SpeechTranscriber.h"
#include "TranscriptFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

using namespace quorb;
using namespace quorb::lecture;
using namespace quorb::lecture::fakes;

namespace {

const QString keyPoints = QStringLiteral("- Cells divide.\n- DNA copies.");

// Work that never returns until the test lets it: a recognizer and a diarization model stuck
// on the first audio they get.
struct Stuck {
    std::mutex mutex;
    std::condition_variable wake;
    int entered = 0;
    bool released = false;
    bool decoderGone = false;

    void hold() {
        std::unique_lock lock(mutex);
        ++entered;
        wake.notify_all();
        wake.wait(lock, [this] { return released; });
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        wake.notify_all();
    }
    int holding() {
        std::lock_guard lock(mutex);
        return entered;
    }
    bool gone() {
        std::lock_guard lock(mutex);
        return decoderGone;
    }
};

class StuckDecoder : public SpeechDecoder {
public:
    explicit StuckDecoder(std::shared_ptr<Stuck> stuck)
        : m_stuck(std::move(stuck)) {}
    ~StuckDecoder() override {
        std::lock_guard lock(m_stuck->mutex);
        m_stuck->decoderGone = true;
    }
    void process(const std::int16_t*, std::size_t) override { m_stuck->hold(); }
    bool inSpeech() const override { return true; }
    SpeechHypothesis partial() override { return {}; }
    SpeechHypothesis endUtterance() override { return {}; }

private:
    std::shared_ptr<Stuck> m_stuck;
};

class StuckModel : public StreamingDiarizer {
public:
    explicit StuckModel(std::shared_ptr<Stuck> stuck)
        : m_stuck(std::move(stuck)) {}
    void initialize(std::shared_ptr<StreamingDiarizationModel>) override {}
    std::optional<TimelineUpdate> process(const std::vector<float>&, int) override {
        m_stuck->hold();
        return std::nullopt;
    }
    std::optional<TimelineUpdate> finalizeSession() override { return std::nullopt; }
    void reset() override {}

private:
    std::shared_ptr<Stuck> m_stuck;
};

class StuckRuntime : public DiarizationRuntime {
public:
    explicit StuckRuntime(std::shared_ptr<Stuck> stuck)
        : m_stuck(std::move(stuck)) {}
    std::unique_ptr<StreamingDiarizer> createStreamingDiarizer() override {
        return std::make_unique<StuckModel>(m_stuck);
    }
    std::shared_ptr<StreamingDiarizationModel> obtainStreamingModel() override {
        return std::make_shared<StreamingDiarizationModel>();
    }
    std::shared_ptr<SpeakerEmbeddingModels> obtainEmbeddingModels() override {
        throw std::runtime_error("no voiceprints here");
    }
    std::unique_ptr<SpeakerEmbeddingExtractor>
    createEmbeddingExtractor(std::shared_ptr<SpeakerEmbeddingModels>) override {
        return nullptr;
    }

private:
    std::shared_ptr<Stuck> m_stuck;
};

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

// Stop, then Quit while "Summarizing…": the quit waits for a summary that comes in time, so the
// transcript gets its final form and the class its key points, and no tool is left behind.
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
    ASSERT_TRUE(test::runAsync(host.turnOffWithin(20)).ok());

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

// Stop, then Quit while a tool that never answers, and ignores SIGTERM, makes the summary: the
// quit ends within its bound, the summary cut off; the transcript is final and says the quit made
// the summary unavailable, and the tool's tree is gone.
TEST_F(LectureHostStopTest, QuitCutsOffASummaryThatNeverComes) {
    toolEnv.insert(QStringLiteral("FIXTURE_ONESHOT_MODE"), QStringLiteral("ignore-term"));
    toolEnv.insert(QStringLiteral("FIXTURE_SECONDS"), QStringLiteral("600"));
    toolEnv.insert(QStringLiteral("FIXTURE_DAEMON"), QStringLiteral("1"));
    LectureHost::Options o = options(true);
    o.services.makeWriter = nullptr; // the real Markdown transcript
    // The bound is kept on the real clock.
    o.services.now = nullptr;
    o.services.sleep = nullptr;
    LectureHost host([] {}, std::move(o));
    LectureSession& session = host.session();
    ASSERT_TRUE(test::runAsync(session.start()).ok());
    hear(QStringLiteral("Cells divide and grow. ").repeated(12), true, 0, 10);

    auto stopping = session.stop(true);
    // The routine and fast engines' tools and their daemons, then the summary's and its daemon.
    ASSERT_TRUE(test::spinUntil([&] { return runningTools().size() == 6; }));
    ASSERT_EQ(session.statusDetail(), QStringLiteral("Summarizing…"));

    // The waits end the cut-off's grace before the bound; the tool then takes its whole grace.
    const double bound = LectureHost::cutOffSeconds() + 2;
    QElapsedTimer elapsed;
    elapsed.start();
    ASSERT_TRUE(test::runAsync(host.turnOffWithin(bound)).ok());
    EXPECT_LT(elapsed.elapsed(), qint64(bound * 1000));

    EXPECT_EQ(session.state(), SessionState::idle());
    EXPECT_FALSE(host.islandShown());
    const QString text = transcript(session);
    EXPECT_TRUE(text.contains(
        QStringLiteral("## Key points\n\n_Summary unavailable: quorb quit before it was ready._")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("## Questions asked"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n## Timing\n"))) << text.toStdString();
    EXPECT_TRUE(host.store().loadMemory(session.currentClass().id).lectures.isEmpty());
    ASSERT_TRUE(test::runAsync(std::move(stopping)).ok());
    EXPECT_TRUE(test::spinUntil([this] { return runningTools().isEmpty(); }));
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

    // The summary's run may take 150 s: the stop ends it instead, within the kill's 2 s and
    // whatever a loaded machine adds.
    QElapsedTimer elapsed;
    elapsed.start();
    ASSERT_TRUE(test::runAsync(session.stop(false)).ok());
    EXPECT_TRUE(test::spinUntil([&] { return runningTools().isEmpty(); }));
    EXPECT_LT(elapsed.elapsed(), 30000);
    // The summary's run has ended too, not only its tool.
    EXPECT_TRUE(test::spinUntil([this] { return enginesGone(); }));
}

// The sound server offers no microphone any more (unplugged, or the server away past its
// grace): the lecture ends as the user's Stop ends it, with its summary, and Lecture stays on,
// saying so, until a microphone is offered again. The speech model gone turns the host off.
TEST_F(LectureHostStopTest, NoInputFinishesTheLectureAndSaysSoUntilOneIsBack) {
    const QString none = AudioCaptureError::noInput().description();
    LectureHost host([] {}, options(false));
    LectureSession& session = host.session();
    ASSERT_TRUE(test::runAsync(session.start()).ok());
    hear(QString(300, u'y'), true, 0, 5);
    ASSERT_TRUE(test::runAsync(host.setInputAvailable(false)).ok());

    EXPECT_EQ(session.state(), SessionState::error(none));
    EXPECT_EQ(session.statusDetail(), none);
    ASSERT_TRUE(writer->finalized);
    ASSERT_TRUE(writer->summary.has_value());
    EXPECT_TRUE(writer->summary->startsWith(QStringLiteral("## Key points\n\n") + keyPoints));
    EXPECT_EQ(host.store().loadMemory(session.currentClass().id).lectures.size(), 1);
    EXPECT_TRUE(host.islandShown());

    // A microphone again: ready to listen, and Listen listens.
    ASSERT_TRUE(test::runAsync(host.setInputAvailable(true)).ok());
    EXPECT_EQ(session.state(), SessionState::idle());
    EXPECT_EQ(session.statusDetail(), QString());
    ASSERT_TRUE(test::runAsync(host.toggleListening()).ok());
    EXPECT_EQ(session.state(), SessionState::listening());

    // Idle without one: the same words.
    ASSERT_TRUE(test::runAsync(session.stop(false)).ok());
    ASSERT_TRUE(test::runAsync(host.setInputAvailable(false)).ok());
    EXPECT_EQ(session.state(), SessionState::error(none));

    ASSERT_TRUE(test::runAsync(host.supportLost()).ok());
    EXPECT_FALSE(host.islandShown());
}

// The recognizer and the diarizer both stuck on their audio: the user's Stop gives them up after
// its bound, and quitting meanwhile ends too, with the transcript finalized.
TEST_F(LectureHostStopTest, QuitDuringAStopStuckOnItsAudioEnds) {
    const auto stuck = std::make_shared<Stuck>();
    LectureHost::Options o = options(false);
    o.speakerDetection = [] { return true; };
    o.services.speakerDetection = [] { return true; };
    o.diarizationRuntime = std::make_shared<StuckRuntime>(stuck);
    o.services.drainTimeout = 1;
    o.services.makeCapture = [] {
        // A quiet hum, heard as it is played: the diarizer runs its model only on audio that
        // comes once it is ready, which a whole recording handed over at once may beat.
        std::vector<std::int16_t> hum(16000 * 60);
        for (std::size_t i = 0; i < hum.size(); ++i)
            hum[i] = std::int16_t(i % 40 < 20 ? 300 : -300);
        return std::make_unique<AudioCapture>(std::make_unique<FileAudioInput>(
            AudioBuffer::fromInt16(16000, 1, hum), FileAudioInput::Pace::realTime));
    };
    o.services.makeTranscriber = [stuck](AudioCapture& capture) -> std::unique_ptr<Transcriber> {
        auto options = SpeechTranscriber::defaultOptions();
        options.makeDecoder = [stuck] { return std::make_unique<StuckDecoder>(stuck); };
        return std::make_unique<SpeechTranscriber>(capture, options);
    };
    {
        LectureHost host([] {}, std::move(o));
        LectureSession& session = host.session();
        ASSERT_TRUE(test::runAsync(session.start()).ok());
        ASSERT_EQ(session.state(), SessionState::listening());
        ASSERT_TRUE(test::spinUntil([&] { return stuck->holding() == 2; }))
            << "the recognizer and the diarizer hold their audio";

        auto stopping = session.stop(true);
        const auto quit = test::runAsync(host.turnOff());
        EXPECT_TRUE(quit.ok());
        EXPECT_EQ(session.state(), SessionState::idle());
        ASSERT_TRUE(writer);
        EXPECT_TRUE(writer->finalized);
        EXPECT_TRUE(test::runAsync(std::move(stopping)).ok());
        stuck->release();
    }
    stuck->release();
    // The recognizer's worker, let go by the stop, ends once its decoder returns.
    EXPECT_TRUE(test::spinUntil([&] { return stuck->gone(); }));
    QCoreApplication::processEvents();
}

} // namespace
