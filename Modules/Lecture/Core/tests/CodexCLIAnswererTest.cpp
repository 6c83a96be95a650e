#include "CLI/CodexCLIAnswerer.h"
#include "CLI/AnswerEngine.h"
#include "CLI/ProcessRunner.h"
#include "TembrelError.h"
#include "ToolProcessFixture.h"

#include <QFile>
#include <QTimer>

using namespace quorb;
using namespace quorb::lecture;
using quorb::test::runAsync;

TEST(AnswerEngineTest, StoredNamesAndDefaults) {
    // List equality fixes the order of the engines too, not only which ones exist.
    EXPECT_EQ(AnswerEngines::allCases(),
              (QList<AnswerEngine>{AnswerEngine::claudeCLI, AnswerEngine::codexCLI}));
    struct Case {
        AnswerEngine engine;
        QString raw;
        QString display;
        QString model;
    };
    // The stored name doubles as the name of the program, so changing one changes the other. Codex
    // has no default model, which arguments() turns into a command line without -m.
    for (const Case& c : {Case{AnswerEngine::claudeCLI, QStringLiteral("claude"),
                               QStringLiteral("Claude CLI"), QStringLiteral("haiku")},
                          Case{AnswerEngine::codexCLI, QStringLiteral("codex"),
                               QStringLiteral("Codex CLI (untested)"), QString()}}) {
        EXPECT_EQ(AnswerEngines::rawValue(c.engine), c.raw);
        EXPECT_EQ(AnswerEngines::binaryName(c.engine), c.raw);
        EXPECT_EQ(AnswerEngines::displayName(c.engine), c.display);
        EXPECT_EQ(AnswerEngines::defaultModel(c.engine), c.model);
        EXPECT_EQ(AnswerEngines::fromRawValue(c.raw), c.engine);
    }
    // Stored names match exactly: a capital letter, a trailing blank or an unknown name gives no
    // engine instead of a fallback.
    for (const char* other : {"Codex", "claude ", "", "openai"})
        EXPECT_EQ(AnswerEngines::fromRawValue(QString::fromLatin1(other)), std::nullopt) << other;
}

// A model that is blank after trimming leaves out -m altogether, and " alpha " is passed as
// "alpha". The final "-" stays last in both forms; the prompt itself is not an argument but goes
// to the tool's standard input, the system part first and the user part after a divider.
TEST(CodexCLIAnswererArgumentsTest, ModelAndInput) {
    const QStringList base{QStringLiteral("exec"), QStringLiteral("--skip-git-repo-check"),
                           QStringLiteral("--sandbox"), QStringLiteral("read-only")};
    EXPECT_EQ(CodexCLIAnswerer::arguments(QString()), base + QStringList{QStringLiteral("-")});
    EXPECT_EQ(CodexCLIAnswerer::arguments(QStringLiteral(" \n ")),
              base + QStringList{QStringLiteral("-")});
    const QStringList padded =
        base + QStringList{QStringLiteral("-m"), QStringLiteral("alpha"), QStringLiteral("-")};
    EXPECT_EQ(CodexCLIAnswerer::arguments(QStringLiteral(" alpha ")), padded);
    EXPECT_EQ(CodexCLIAnswerer::input(QStringLiteral("S"), QStringLiteral("U")),
              QStringLiteral("S\n\n---\n\nU"));
}

namespace {

// Collects the pieces until next() gives an empty optional. The stream is taken by value so that
// it lives in the coroutine's own frame across each suspension. An error leaves through co_await,
// so the pieces gathered before it are lost and the caller sees just the error.
QCoro::Task<QStringList> drainCodex(AnswerStream stream) {
    QStringList pieces;
    while (auto piece = co_await stream.next())
        pieces << *piece;
    co_return pieces;
}

} // namespace

class CodexCLIAnswererTest : public fixture::ToolProcessTest {
protected:
    // Passing nullopt plays the part of a tool that cannot be found. The model, environment and
    // log callbacks capture the fixture itself, so they see its current fields when called, and
    // the answerer must not outlive the fixture.
    CodexCLIAnswerer answerer(std::optional<QString> executable = fixture::toolFixturePath()) {
        return CodexCLIAnswerer([executable] { return executable; }, [this] { return model; },
                                dir(), [this] { return fixtureEnv(settings); }, 10,
                                [this](const QString& line) { logs << line; });
    }
    void set(const char* key, const QString& value) {
        settings.insert(QString::fromLatin1(key), value);
    }
    // What the tools wrote of the signals that ended them.
    QByteArray signalsSeen() const {
        // A missing file reads as empty, which is the same result as a tool that saw no signal.
        QFile file(path(QStringLiteral("signals")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Fresh for each test, since the framework builds a new fixture object every time.
    EnvironmentMap settings;
    QString model;
    QStringList logs;
};

TEST_F(CodexCLIAnswererTest, OneRunPerRequest) {
    set("FIXTURE_MODE", QStringLiteral("record"));
    set("FIXTURE_RECORD", path(QStringLiteral("run")));
    set("FIXTURE_OUT", QStringLiteral("\n  answer \n"));
    model = QStringLiteral(" gpt-x ");
    CodexCLIAnswerer codex = answerer();
    auto outcome = runAsync(codex.complete(QStringLiteral("S"), QStringLiteral("U"), 300));
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome.value, QStringLiteral("answer"));
    QFile argv(path(QStringLiteral("run.argv")));
    ASSERT_TRUE(argv.open(QIODevice::ReadOnly));
    // Arguments are recorded with a NUL after each. The last NUL is the one the compiler adds to
    // the literal, which is why sizeof, counting it, gives the right length. A digit straight
    // after \0 would be read as part of the escape.
    static const char expected[] =
        "exec\0--skip-git-repo-check\0--sandbox\0read-only\0-m\0gpt-x\0-";
    EXPECT_EQ(argv.readAll(), QByteArray(expected, sizeof expected));
    QFile input(path(QStringLiteral("run.stdin")));
    ASSERT_TRUE(input.open(QIODevice::ReadOnly));
    EXPECT_EQ(input.readAll(), "S\n\n---\n\nU");
    // One request leaves one log line; the count is asserted first because the next checks index
    // it.
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(logs[0].startsWith(QStringLiteral("codex exec: ")));
    EXPECT_TRUE(logs[0].endsWith(QStringLiteral(" ms")));

    // Streamed, with images that are dropped: the whole reply as one piece.
    const QList<ImageAttachment> images{{QStringLiteral("image/png"), QStringLiteral("A")}};
    auto streamed =
        runAsync(drainCodex(codex.streamJSON(QStringLiteral("S"), QStringLiteral("U"), images)));
    EXPECT_EQ(*streamed.value, QStringList{QStringLiteral("answer")});
    set("FIXTURE_OUT", QString());
    streamed = runAsync(drainCodex(codex.streamJSON(QStringLiteral("S"), QStringLiteral("U"))));
    // A reply without text still arrives as one piece, so a consumer can tell it from a stream
    // that gave nothing.
    EXPECT_EQ(*streamed.value, QStringList{QString()});
}

TEST_F(CodexCLIAnswererTest, FailuresEndTheStreamWithoutPieces) {
    set("FIXTURE_ERR", QStringLiteral("quota\n"));
    set("FIXTURE_EXIT", QStringLiteral("3"));
    CodexCLIAnswerer codex = answerer();
    auto streamed =
        runAsync(drainCodex(codex.streamJSON(QStringLiteral("S"), QStringLiteral("U"))));
    // The message joins the exit code and the trimmed error output: 3 and "quota\n" become "exit
    // 3: quota".
    EXPECT_EQ(streamed.errorAs<TembrelError>(),
              TembrelError::cliFailed(QStringLiteral("exit 3: quota")));
    // The timing line is logged for a run that succeeds, not for this failed one.
    EXPECT_TRUE(logs.isEmpty());

    // A reply of one line past its bound is no reply.
    set("FIXTURE_MODE", QStringLiteral("line"));
    set("FIXTURE_BYTES", QString::number(2 * ProcessRunner::maxLineBytes));
    // The exit code setting is still 3 here, yet the error expected is the one for the line, twice
    // as long as its bound.
    EXPECT_EQ(runAsync(codex.complete(QStringLiteral("S"), QStringLiteral("U"), 300))
                  .errorAs<TembrelError>(),
              ProcessRunner::lineTooLong());
    settings.remove(QStringLiteral("FIXTURE_MODE"));

    CodexCLIAnswerer missing = answerer(std::nullopt);
    EXPECT_EQ(runAsync(missing.warmUp(QStringLiteral("S"))).errorAs<TembrelError>(),
              TembrelError::cliNotFound(QStringLiteral("codex")));
    EXPECT_EQ(runAsync(drainCodex(missing.streamJSON(QStringLiteral("S"), QStringLiteral("U"))))
                  .errorAs<TembrelError>(),
              TembrelError::cliNotFound(QStringLiteral("codex")));
    EXPECT_TRUE(runAsync(codex.warmUp(QStringLiteral("S"))).ok());
    // The two runs are the failed stream and the overlong line; the engine without an executable
    // had nothing to start.
    EXPECT_EQ(recordedPids().size(), 2); // neither warm-up ran anything
}

TEST_F(CodexCLIAnswererTest, ConsumerLeavingStopsTheTool) {
    set("FIXTURE_MODE", QStringLiteral("sleep"));
    set("FIXTURE_SIGNALS", path(QStringLiteral("signals")));
    CodexCLIAnswerer codex = answerer();
    {
        // The tool starts without a call to next(). Leaving the block destroys the stream, and
        // that alone has to end the run.
        AnswerStream stream = codex.streamJSON(QStringLiteral("S"), QStringLiteral("U"));
        ASSERT_TRUE(test::spinUntil([&] { return runningPids().size() == 1; }));
    }
    // Recorded ids stay listed after the process has ended, so the id can still be read here.
    const QString pid = recordedPids().value(0);
    // Reaped, not only ended: the run has then finished too.
    EXPECT_TRUE(test::spinUntil([&] { return !QFile::exists(QStringLiteral("/proc/") + pid); }));
    EXPECT_EQ(signalsSeen(), "TERM\n") << "SIGTERM, not the kill after the grace";
}

TEST_F(CodexCLIAnswererTest, TheTokenOrAShutdownEndsTheRunsUnderWay) {
    set("FIXTURE_MODE", QStringLiteral("sleep"));
    set("FIXTURE_SIGNALS", path(QStringLiteral("signals")));
    CodexCLIAnswerer codex = answerer();
    // Each stop once its tools run, with their handlers in place.
    const auto once = [this](qsizetype running, std::function<void()> stop) {
        auto* watch = new QTimer;
        QObject::connect(watch, &QTimer::timeout, [this, watch, running, stop] {
            if (runningPids().size() < running)
                return;
            // Deferred deletion keeps the timer, and with it this running lambda and its captured
            // stop, alive until the call is over. Stopping the timer prevents a second firing in
            // the meantime.
            watch->deleteLater();
            watch->stop();
            stop();
        });
        watch->start(20);
    };
    CancelToken cancel;
    // The lambda holds a copy of the token, so this also shows that copies share one state.
    once(1, [cancel] { cancel.cancel(); });
    EXPECT_TRUE(runAsync(codex.complete(QStringLiteral("S"), QStringLiteral("U"), 300, cancel))
                    .errorAs<Cancelled>());

    // A shutdown ends a summary and a streamed request at once, in any copy of the engine.
    ASSERT_TRUE(test::spinUntil([&] { return runningPids().isEmpty(); }));
    // The earlier tool had to be gone first, or it would count towards the two awaited below and
    // the shutdown could come too soon.
    AnswerStream stream = codex.streamJSON(QStringLiteral("S"), QStringLiteral("U"));
    // Shutting down the copy must end runs started through the original, so both have to share
    // their record of runs.
    once(2, [copy = codex]() mutable { auto done = copy.shutdown(); });
    EXPECT_TRUE(runAsync(codex.complete(QStringLiteral("S"), QStringLiteral("U"), 700))
                    .errorAs<Cancelled>());
    EXPECT_TRUE(runAsync(drainCodex(std::move(stream))).errorAs<Cancelled>());
    ASSERT_TRUE(test::spinUntil([&] { return runningPids().isEmpty(); }));
    // One line for the run ended by the token and two for those ended by the shutdown.
    EXPECT_EQ(signalsSeen(), "TERM\nTERM\nTERM\n") << "SIGTERM, not the kill after the grace";

    // The engine works again after its shutdown.
    set("FIXTURE_MODE", QStringLiteral("print"));
    set("FIXTURE_OUT", QStringLiteral("fine"));
    const auto again = runAsync(codex.complete(QStringLiteral("S"), QStringLiteral("U"), 300));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again.value, QStringLiteral("fine"));
}
