/*
 * Runs ClaudeCLIAnswerer against a fixture executable and checks the pieces, errors, process ids
 * and log lines that come out. A settings map becomes the tool's environment through a
 * configuration callback, so variables set before a process starts decide how it behaves. Streamed
 * questions go through streamJSON and are drained into a value that keeps pieces and error
 * together, while one-shot runs go through complete. Log lines collect in one list per test, so
 * counts add up across turns and answerers until a test clears the list.
 */
#include "CLI/ClaudeCLIAnswerer.h"
#include "CLI/ClaudeStream.h"
#include "CLI/ProcessRunner.h"
#include "TembrelError.h"
#include "ToolProcessFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <sys/stat.h>

using namespace quorb;
using namespace quorb::lecture;
using quorb::test::runAsync;
using quorb::test::spinUntil;
using Level = ClaudeCLIArguments::Level;

namespace {

// Keeps the pieces that arrived before the end together with the exception that ended the stream,
// so a partial answer can be checked along with its failure. A null error means a normal end.
struct Drained {
    QStringList pieces;
    std::exception_ptr error;

    // An exception_ptr does not show its type, so the exception is thrown again and caught by
    // type. The result is nullopt for no error and also for an error of another type; a test that
    // must rule out both looks at the error field itself.
    std::optional<TembrelError> tembrel() const {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const TembrelError& e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
    // True only when the stream ended with Cancelled, so a normal end or a time-out gives false.
    bool cancelled() const {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const Cancelled&) {
            return true;
        } catch (...) {
        }
        return false;
    }
};

// Takes the stream by value so that the coroutine owns it across its suspensions. An error of the
// stream becomes part of the result instead of leaving the task, so a finished run says nothing
// about whether the turn succeeded.
QCoro::Task<Drained> drainClaude(AnswerStream stream) {
    Drained out;
    try {
        while (auto piece = co_await stream.next())
            out.pieces << *piece;
    } catch (...) {
        out.error = std::current_exception();
    }
    co_return out;
}

// Reads the process state from Linux's /proc. A zombie counts as gone: it has stopped running and
// only waits for its parent to collect it. The callers poll this, because a process ends some time
// after it is told to.
bool processGone(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray fields = stat.readAll();
    // The command name stands in parentheses and may hold spaces or a ')', so the search starts
    // from the last one. In "42 (my tool) Z 1" that is index 11, and the state letter is at 11 + 2
    // = 13.
    return fields.mid(fields.lastIndexOf(')') + 2, 1) == "Z";
}

} // namespace

// The callbacks made by configuration() capture this fixture and read its members when called, so
// a test can change the settings or the model after it has built an answerer. An answerer must
// therefore not outlive the fixture; the tests keep theirs as locals.
class ClaudeCLIAnswererTest : public fixture::ToolProcessTest {
protected:
    void SetUp() override {
        ToolProcessTest::SetUp();
        settings.insert(QStringLiteral("FIXTURE_MODE"), QStringLiteral("claude"));
    }

    // Returns a new configuration by value, so a test can change a time-out or a callback before
    // building its answerer without affecting the next one.
    ClaudeCLIConfiguration configuration() {
        ClaudeCLIConfiguration config;
        config.resolveExecutable = [] { return std::optional(fixture::toolFixturePath()); };
        config.model = [this] { return model; };
        config.summaryModel = [] { return QStringLiteral("sonnet"); };
        config.workingDirectory = dir(); // a temporary folder: private to us, 0700
        config.environment = [this] { return fixtureEnv(settings); };
        config.turnTimeout = 5;
        config.oneShotTimeout = 10;
        config.recycleAfterTurns = 12;
        config.log = [this](const QString& line) { logs << line; };
        config.name = QStringLiteral("routine");
        // The warm-up's 1.5 s check takes 0.3 s here; other waits are as asked.
        config.sleep = [](double seconds, CancelToken cancel) {
            // 1.5 has an exact binary form, so comparing with == works for a caller that passes
            // that literal. The token is handed on, which keeps a shortened wait cancellable.
            return ContinuousClock::sleep(seconds == 1.5 ? 0.3 : seconds, std::move(cancel));
        };
        return config;
    }

    void set(const char* key, const QString& value) {
        settings.insert(QString::fromLatin1(key), value);
    }

    // Asks one question without images and waits for its end. By the time it returns, settle() has
    // let the summary line and a possible recycle happen, so callers can check logs and process
    // ids directly. A run that does not finish fails the test and gives an empty Drained, so
    // callers need not test for a missing value.
    Drained ask(ClaudeCLIAnswerer& answerer, const QString& user,
                const QString& system = QStringLiteral("S")) {
        auto outcome = runAsync(drainClaude(answerer.streamJSON(system, user)));
        EXPECT_TRUE(outcome.finished);
        settle();
        return outcome.value.value_or(Drained{});
    }

    // The stream ends before its turn resumes to log and recycle: let that happen.
    static void settle() {
        // Handling one event may queue another, hence more than a single pass.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Counts the lines that contain the text, not its occurrences. "started process" therefore
    // matches lean and standard starts alike, and the flags must be named to tell them apart.
    qsizetype count(const QString& text) const {
        return std::count_if(logs.cbegin(), logs.cend(),
                             [&](const QString& line) { return line.contains(text); });
    }

    // Read through fixtureEnv when the answerer asks for the environment. A change does not reach
    // a process that is already running.
    EnvironmentMap settings;
    QString model = QStringLiteral("haiku");
    QStringList logs;
};

// The fixture splits its text at each '|', so three pieces are expected. A fourth one holding the
// whole text would mean that the closing result line was passed on after the deltas.
TEST_F(ClaudeCLIAnswererTest, StreamsDeltasWithoutRepeatingTheResult) {
    set("FIXTURE_TEXT", QStringLiteral("Hel|lo| world"));
    set("FIXTURE_SPLIT", QStringLiteral("1")); // every line arrives in two chunks
    set("FIXTURE_RECORD", path(QStringLiteral("turns")));
    ClaudeCLIAnswerer answerer(configuration());
    const QList<ImageAttachment> images{{QStringLiteral("image/png"), QStringLiteral("AAAA")}};
    auto outcome = runAsync(
        drainClaude(answerer.streamJSON(QStringLiteral("S"), QStringLiteral("q"), images)));
    ASSERT_TRUE(outcome.ok());
    // ask() takes no images, so this test drains the stream itself and has to settle before it
    // looks at the logs.
    settle();
    EXPECT_FALSE(outcome.value->error);
    EXPECT_EQ(outcome.value->pieces,
              (QStringList{QStringLiteral("Hel"), QStringLiteral("lo"), QStringLiteral(" world")}));

    // What the process read: exactly the user-message line, images included.
    QFile turns(path(QStringLiteral("turns.stdin")));
    ASSERT_TRUE(turns.open(QIODevice::ReadOnly));
    // The whole recording is compared, so an additional line written to the process would fail
    // here too.
    EXPECT_EQ(QString::fromUtf8(turns.readAll()),
              ClaudeStream::userMessageLine(QStringLiteral("q"), images));

    EXPECT_EQ(count(QStringLiteral("[routine] started process (lean flags)")), 1);
    EXPECT_EQ(count(QStringLiteral("[routine] CLI ready ")), 1);
    EXPECT_EQ(count(QStringLiteral(", model haiku")), 1);
    EXPECT_EQ(count(QStringLiteral("[routine] turn 1 on this process: prompt 1 chars, waited ")),
              1);
    // The turn's summary is the last line logged, and it is there only once settle() has run.
    EXPECT_TRUE(logs.last().endsWith(QStringLiteral(" ms, thinking=no")))
        << logs.last().toStdString();
    runAsync(answerer.shutdown());
}

TEST_F(ClaudeCLIAnswererTest, RepliesAndErrorsOfOneTurn) {
    // The two halves differ so that the cut shows where it was made: the first 200 characters are
    // all 'a', while a cut from the other end would give 'b'.
    const QString long500 = QString(250, u'a') + QString(250, u'b');
    struct Case {
        const char* name;
        const char* reply;
        QString text;
        QStringList pieces;
        std::optional<TembrelError> error;
    };
    const QList<Case> cases{
        {"a result without deltas is one chunk",
         "result",
         QStringLiteral("whole answer"),
         {QStringLiteral("whole answer")},
         std::nullopt},
        {"an empty result yields nothing", "result", QString(), {}, std::nullopt},
        {"an error result is cut to 200 characters",
         "error",
         long500,
         {},
         TembrelError::cliFailed(long500.left(200))},
    };
    // One answerer serves the three cases, so the later ones also show that it still works after
    // an error result.
    ClaudeCLIAnswerer answerer(configuration());
    qint64 pid = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set("FIXTURE_REPLY", QString::fromLatin1(c.reply));
        set("FIXTURE_TEXT", c.text);
        // The environment is read at a start only: a new prompt makes a new process.
        const Drained drained = ask(answerer, QStringLiteral("q"), QString::fromLatin1(c.name));
        EXPECT_EQ(drained.pieces, c.pieces);
        EXPECT_EQ(drained.tembrel(), c.error);
        // The id starts at 0, so the first case checks that a process is still held, and the later
        // ones that the changed system prompt brought a new one.
        EXPECT_NE(answerer.processId(), pid); // kept after the turn, even after an error
        pid = answerer.processId();
    }
    runAsync(answerer.shutdown());
}

// System prompt and model stay the same for the first two questions, so they share a process.
// Changing the model alone is enough to replace it, and the new model is picked up through the
// callback without building a new answerer.
TEST_F(ClaudeCLIAnswererTest, SameKeyReusesTheProcessAndAChangedOneReplacesIt) {
    ClaudeCLIAnswerer answerer(configuration());
    EXPECT_EQ(ask(answerer, QStringLiteral("one")).pieces, QStringList{QStringLiteral("answer")});
    const qint64 first = answerer.processId();
    EXPECT_EQ(ask(answerer, QStringLiteral("two")).pieces, QStringList{QStringLiteral("answer")});
    EXPECT_EQ(answerer.processId(), first);
    EXPECT_EQ(count(QStringLiteral("started process")), 1);
    EXPECT_EQ(count(QStringLiteral("turn 2 on this process")), 1);

    model = QStringLiteral("sonnet");
    EXPECT_EQ(ask(answerer, QStringLiteral("three")).pieces, QStringList{QStringLiteral("answer")});
    EXPECT_NE(answerer.processId(), first);
    EXPECT_EQ(count(QStringLiteral("started process")), 2);
    EXPECT_EQ(count(QStringLiteral(", model sonnet")), 1);
    EXPECT_TRUE(spinUntil([&] { return processGone(first); }));
    // The replaced process's end is not handled: no exit line, no level change.
    EXPECT_EQ(count(QStringLiteral("claude: process exited")), 0);
    EXPECT_EQ(answerer.level(), Level::lean);
    runAsync(answerer.shutdown());
}

// The turn runs twice. The lean process dies, which logs an exit, switches the flags and causes
// the one retry; the standard process dies as well, which logs the second exit and ends the turn.
// The error carries the tool's error output without its line break.
TEST_F(ClaudeCLIAnswererTest, ProcessDyingAfterTheWriteIsRetriedOnceThenFails) {
    set("FIXTURE_REPLY", QStringLiteral("die"));
    set("FIXTURE_ERR", QStringLiteral("fatal: no session\n"));
    ClaudeCLIAnswerer answerer(configuration());
    const Drained drained = ask(answerer, QStringLiteral("q"));
    EXPECT_TRUE(drained.pieces.isEmpty());
    EXPECT_EQ(drained.tembrel(), TembrelError::cliFailed(QStringLiteral("fatal: no session")));
    EXPECT_EQ(count(QStringLiteral("claude turn failed before any output; retrying on a fresh "
                                   "process")),
              1);
    // The lean process died before any success: standard flags from then on.
    EXPECT_EQ(count(QStringLiteral("claude: process exited (fatal: no session)")), 2);
    EXPECT_EQ(count(QStringLiteral("claude: switching to standard flags")), 1);
    EXPECT_EQ(count(QStringLiteral("started process (lean flags)")), 1);
    EXPECT_EQ(count(QStringLiteral("started process (standard flags)")), 1);
    EXPECT_EQ(count(QStringLiteral("on this process")), 0); // no summary line

    set("FIXTURE_REPLY", QStringLiteral("deltas"));
    // A single question adds one standard start and no lean one, so the total goes from 1 to 2:
    // the level outlives the failed turn.
    EXPECT_EQ(ask(answerer, QStringLiteral("q")).pieces, QStringList{QStringLiteral("answer")});
    EXPECT_EQ(count(QStringLiteral("started process (standard flags)")), 2);
    EXPECT_EQ(answerer.level(), Level::standard);
    runAsync(answerer.shutdown());
}

TEST_F(ClaudeCLIAnswererTest, SilentProcessTimesOutAndTheNextTurnGetsANewOne) {
    set("FIXTURE_REPLY", QStringLiteral("silent"));
    auto config = configuration();
    config.turnTimeout = 0.3;
    ClaudeCLIAnswerer answerer(config);
    const Drained drained = ask(answerer, QStringLiteral("q"));
    EXPECT_EQ(drained.tembrel(), TembrelError::timeout());
    // The log gives the limit in whole seconds, so 0.3 appears as 0.
    EXPECT_EQ(count(QStringLiteral("claude turn timed out after 0 s; restarting process")), 1);
    // A timed-out turn still logs its summary, unlike one whose process died.
    EXPECT_EQ(count(QStringLiteral("turn 1 on this process")), 1);
    // An id of 0 means that no process is held. The next question must start one, which is also
    // why the changed FIXTURE_REPLY takes effect below.
    EXPECT_EQ(answerer.processId(), 0);

    set("FIXTURE_REPLY", QStringLiteral("result"));
    EXPECT_EQ(ask(answerer, QStringLiteral("q")).pieces, QStringList{QStringLiteral("answer")});
    EXPECT_EQ(count(QStringLiteral("started process")), 2);
    runAsync(answerer.shutdown());
}

// With a limit of 2, the first turn leaves the process in place and the end of the second replaces
// it, with no third question needed to trigger the start.
TEST_F(ClaudeCLIAnswererTest, RecyclesTheProcessAfterItsTurns) {
    auto config = configuration();
    config.recycleAfterTurns = 2;
    ClaudeCLIAnswerer answerer(config);
    ask(answerer, QStringLiteral("one"));
    const qint64 first = answerer.processId();
    ask(answerer, QStringLiteral("two"));
    EXPECT_EQ(count(QStringLiteral("[routine] recycling process after 2 turns")), 1);
    EXPECT_EQ(count(QStringLiteral("started process")), 2); // ready before the next question
    // Both checks are needed: an id that differs from the first could also be 0, which would mean
    // the old process went and none took its place.
    EXPECT_NE(answerer.processId(), first);
    EXPECT_NE(answerer.processId(), 0);
    EXPECT_TRUE(spinUntil([&] { return processGone(first); }));
    runAsync(answerer.shutdown());
}

TEST_F(ClaudeCLIAnswererTest, TurnsTakeTheLockInOrderAndADroppedWaiterDoesNoWork) {
    set("FIXTURE_TEXT", QStringLiteral("a"));
    set("FIXTURE_RECORD", path(QStringLiteral("turns")));
    ClaudeCLIAnswerer answerer(configuration());
    // Four streams are asked for before one is read. A turn takes its place in line when
    // streamJSON is called, not when its stream is drained.
    AnswerStream first = answerer.streamJSON(QStringLiteral("S"), QStringLiteral("1"));
    {
        // Another prompt would need a process of its own, but it is dropped while waiting.
        AnswerStream dropped = answerer.streamJSON(QStringLiteral("other"), QStringLiteral("2"));
    }
    AnswerStream third = answerer.streamJSON(QStringLiteral("S"), QStringLiteral("3"));
    AnswerStream fourth = answerer.streamJSON(QStringLiteral("S"), QStringLiteral("4"));
    // The last question is read first on purpose. It can only finish if turns 1 and 3 run to their
    // end while nobody reads them, and their pieces must still be there afterwards.
    EXPECT_EQ(runAsync(drainClaude(std::move(fourth))).value->pieces,
              QStringList{QStringLiteral("a")});
    EXPECT_EQ(runAsync(drainClaude(std::move(first))).value->pieces,
              QStringList{QStringLiteral("a")});
    EXPECT_EQ(runAsync(drainClaude(std::move(third))).value->pieces,
              QStringList{QStringLiteral("a")});
    settle();
    // The dropped question had another system prompt, so a second start would show that it had
    // run. Three turns on one process confirm that only the others did.
    EXPECT_EQ(count(QStringLiteral("started process")), 1);
    EXPECT_EQ(count(QStringLiteral("turn 3 on this process: prompt 1 chars")), 1);

    // The process read the turns in the order they were asked.
    QFile turns(path(QStringLiteral("turns.stdin")));
    ASSERT_TRUE(turns.open(QIODevice::ReadOnly));
    QStringList texts;
    // The input holds one JSON object per line. The closing line break leaves an empty last part,
    // which is skipped.
    for (const QByteArray& line : turns.readAll().split('\n')) {
        if (!line.isEmpty())
            texts << QJsonDocument::fromJson(line)
                         .object()[QLatin1String("message")]
                         .toObject()[QLatin1String("content")]
                         .toArray()[0]
                         .toObject()[QLatin1String("text")]
                         .toString();
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("4")}));
    runAsync(answerer.shutdown());
}

// One turn is running and another waits behind it when shutdown comes. Both must end as cancelled,
// and neither the time-out nor the queue may start a process afterwards.
TEST_F(ClaudeCLIAnswererTest, ShutdownEndsTheTurnInFlightAndTheQueuedOnes) {
    set("FIXTURE_REPLY", QStringLiteral("silent"));
    auto config = configuration();
    config.turnTimeout = 0.5;
    ClaudeCLIAnswerer answerer(config);
    AnswerStream inFlight = answerer.streamJSON(QStringLiteral("S"), QStringLiteral("1"));
    AnswerStream queued = answerer.streamJSON(QStringLiteral("S"), QStringLiteral("2"));
    // Waiting for this line makes sure the first turn has reached its process. Otherwise shutdown
    // could come before the start, and there would be no process to end.
    ASSERT_TRUE(spinUntil([&] { return count(QStringLiteral("CLI ready")) == 1; }));
    const qint64 pid = answerer.processId();
    ASSERT_NE(pid, 0);

    runAsync(answerer.shutdown());
    // The streams are read only after the shutdown, so the cancellation has to be kept for a late
    // reader.
    EXPECT_TRUE(runAsync(drainClaude(std::move(inFlight))).value->cancelled());
    EXPECT_TRUE(runAsync(drainClaude(std::move(queued))).value->cancelled());
    EXPECT_TRUE(spinUntil([&] { return processGone(pid); }));
    // Past the turn's time-out nothing has started again.
    QElapsedTimer clock;
    clock.start();
    // This is only a wait, so its result is not used. It runs the event loop past the 500 ms
    // time-out, so that a timer left behind would get the chance to fire and be seen in the counts
    // below.
    spinUntil([&] { return clock.elapsed() > 800; });
    EXPECT_EQ(count(QStringLiteral("started process")), 1);
    EXPECT_EQ(count(QStringLiteral("timed out")), 0);
    EXPECT_EQ(answerer.processId(), 0);

    // A later question starts afresh.
    set("FIXTURE_REPLY", QStringLiteral("result"));
    EXPECT_EQ(ask(answerer, QStringLiteral("3")).pieces, QStringList{QStringLiteral("answer")});
    runAsync(answerer.shutdown());
    runAsync(answerer.shutdown()); // nothing left to do
}

TEST_F(ClaudeCLIAnswererTest, WarmUp) {
    struct Case {
        const char* name;
        const char* mode;
        bool leanDies;
        std::optional<TembrelError> error;
        qsizetype starts;
    };
    // With leanDies only the lean start fails, so the standard one completes the warm-up. In
    // "die-at-start" both fail, and the error reported is the text from FIXTURE_ERR.
    const QList<Case> cases{
        {"first start dies, the standard one stays", "claude", true, std::nullopt, 2},
        {"both starts die", "die-at-start", false,
         TembrelError::cliFailed(QStringLiteral("bad option")), 2},
        {"the first start stays", "claude", false, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counts below are for one case, so lines from the case before must go.
        logs.clear();
        set("FIXTURE_MODE", QString::fromLatin1(c.mode));
        set("FIXTURE_LEAN", c.leanDies ? QStringLiteral("die") : QString());
        set("FIXTURE_LEAN_ERR", QStringLiteral("unknown option --setting-sources\n"));
        set("FIXTURE_ERR", QStringLiteral("bad option\n"));
        // A switch to standard flags lasts as long as the answerer, so each case needs a new one
        // to begin lean again.
        ClaudeCLIAnswerer answerer(configuration());
        auto outcome = runAsync(answerer.warmUp(QStringLiteral("S")));
        ASSERT_TRUE(outcome.finished);
        settle();
        EXPECT_EQ(outcome.errorAs<TembrelError>(), c.error);
        EXPECT_EQ(count(QStringLiteral("started process")), c.starts);
        EXPECT_EQ(count(QStringLiteral("warm-up turn done in ")), c.error ? 0 : 1);
        // Each start after the first follows a switch of flags: 2 starts give 1 switch, 1 start
        // gives none.
        EXPECT_EQ(count(QStringLiteral("claude: switching to standard flags")), c.starts - 1);
        EXPECT_EQ(count(QStringLiteral("prompt 115 chars")), c.error ? 0 : 1);
        runAsync(answerer.shutdown());
    }
    EXPECT_EQ(ClaudeCLIAnswerer::warmUpText().size(), 115);
}

TEST_F(ClaudeCLIAnswererTest, OneShotRuns) {
    ClaudeCLIAnswerer answerer(configuration());
    // The command line and input, whatever the bound.
    set("FIXTURE_MODE", QStringLiteral("record"));
    set("FIXTURE_RECORD", path(QStringLiteral("one")));
    set("FIXTURE_OUT", QStringLiteral("\n  key points\n  kept inside \n\n"));
    auto outcome = runAsync(answerer.complete(QStringLiteral("S"), QStringLiteral("U"), 700));
    ASSERT_TRUE(outcome.ok());
    // Only the two ends are trimmed. The line break and the two spaces before "kept inside" are
    // part of the answer and stay.
    EXPECT_EQ(*outcome.value, QStringLiteral("key points\n  kept inside"));
    QFile argv(path(QStringLiteral("one.argv")));
    ASSERT_TRUE(argv.open(QIODevice::ReadOnly));
    // Each recorded argument ends with a NUL, so splitting leaves one empty entry after the last,
    // which is removed before comparing.
    QStringList args = QString::fromUtf8(argv.readAll()).split(QChar(0));
    args.removeLast();
    // One-shot runs use the summary model, "sonnet" here, although streamed questions in this
    // fixture run on "haiku".
    EXPECT_EQ(args, ClaudeCLIArguments::oneShot(QStringLiteral("sonnet"), QStringLiteral("S"),
                                                Level::lean));
    QFile input(path(QStringLiteral("one.stdin")));
    ASSERT_TRUE(input.open(QIODevice::ReadOnly));
    EXPECT_EQ(input.readAll(), "U");
    EXPECT_EQ(count(QStringLiteral("claude one-shot: ")), 1);

    // A lean time-out is not retried.
    auto config = configuration();
    config.oneShotTimeout = 0.3;
    ClaudeCLIAnswerer slow(config);
    set("FIXTURE_MODE", QStringLiteral("sleep"));
    EXPECT_EQ(runAsync(slow.complete(QStringLiteral("S"), QStringLiteral("U"), 300))
                  .errorAs<TembrelError>(),
              TembrelError::timeout());
    EXPECT_EQ(count(QStringLiteral("retrying with standard flags")), 0);
    // A time-out says nothing against the lean flags, so the level must stay. The next run relies
    // on this: it has to begin lean to be able to fail there.
    EXPECT_EQ(slow.level(), Level::lean);

    // A lean failure is retried with standard flags, which then stay.
    set("FIXTURE_MODE", QStringLiteral("print"));
    set("FIXTURE_LEAN", QStringLiteral("die"));
    set("FIXTURE_LEAN_ERR", QString(150, u'x'));
    set("FIXTURE_OUT", QStringLiteral(" summary \n"));
    outcome = runAsync(slow.complete(QStringLiteral("S"), QStringLiteral("U"), 300));
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome.value, QStringLiteral("summary"));
    // The 150 characters of error output are cut to 112. Together with the 8 of "exit 1: " that
    // makes 120 for the whole reason in the brackets.
    EXPECT_EQ(count(QStringLiteral("claude one-shot failed in lean mode (exit 1: ") +
                    QString(112, u'x') + QStringLiteral("); retrying with standard flags")),
              1);
    EXPECT_EQ(slow.level(), Level::standard);
    set("FIXTURE_MODE", QStringLiteral("claude"));
    // One-shot runs and streamed questions share the level. FIXTURE_LEAN still says "die", so a
    // lean start here would fail and log a different line.
    ask(slow, QStringLiteral("q"));
    EXPECT_EQ(count(QStringLiteral("started process (standard flags)")), 1);
    runAsync(slow.shutdown());
}

TEST_F(ClaudeCLIAnswererTest, NoExecutableOrAnUnsafeFolderRunsNothing) {
    auto config = configuration();
    config.resolveExecutable = [] { return std::optional<QString>(); };
    ClaudeCLIAnswerer missing(config);
    EXPECT_EQ(ask(missing, QStringLiteral("q")).tembrel(),
              TembrelError::cliNotFound(QStringLiteral("claude")));
    EXPECT_EQ(runAsync(missing.complete(QStringLiteral("S"), QStringLiteral("U"), 300))
                  .errorAs<TembrelError>(),
              TembrelError::cliNotFound(QStringLiteral("claude")));

    const QString open = path(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkpath(open));
    // The mode a folder is created with is narrowed by the umask, while chmod sets it exactly, so
    // the folder is open to everyone whatever the umask is.
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    config = configuration();
    config.workingDirectory = open;
    ClaudeCLIAnswerer unsafe(config);
    const auto error = ask(unsafe, QStringLiteral("q")).tembrel();
    // The error is dereferenced below, so the test has to stop here if there is none.
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), TembrelError::Kind::cliFailed);
    EXPECT_TRUE(error->detail().contains(QStringLiteral("not private"))) << error->what();
    EXPECT_EQ(runAsync(unsafe.complete(QStringLiteral("S"), QStringLiteral("U"), 300))
                  .errorAs<TembrelError>(),
              error);
    // Both answerers were asked for a streamed and a one-shot answer, and an empty list shows that
    // none of these requests started the tool.
    EXPECT_TRUE(recordedPids().isEmpty());
}

TEST_F(ClaudeCLIAnswererTest, ReplyPastItsBoundEndsTheProcessAndTheTurn) {
    struct Case {
        const char* reply;
        TembrelError error;
    };
    for (const Case& c : {Case{"flood", ProcessRunner::lineTooLong()},
                          Case{"flood-deltas", ProcessRunner::outputTooLarge()}}) {
        SCOPED_TRACE(c.reply);
        logs.clear();
        set("FIXTURE_REPLY", QString::fromLatin1(c.reply));
        auto config = configuration();
        config.turnTimeout = 60; // the bound, not the clock, ends it
        ClaudeCLIAnswerer answerer(config);
        EXPECT_EQ(ask(answerer, QStringLiteral("q")).tembrel(), c.error);
        EXPECT_EQ(answerer.processId(), 0);
        // A reply that is too large is not retried, unlike a process that dies before any output.
        EXPECT_EQ(count(QStringLiteral("retrying on a fresh process")), 0);

        // The next question gets a fresh process.
        set("FIXTURE_REPLY", QStringLiteral("deltas"));
        // Looks at the error field rather than tembrel(), which would also be empty for an error
        // of another type.
        EXPECT_FALSE(ask(answerer, QStringLiteral("q")).error);
        EXPECT_EQ(count(QStringLiteral("started process")), 2);
        runAsync(answerer.shutdown());
    }
}

TEST_F(ClaudeCLIAnswererTest, OneShotRunEndsWithItsTokenOrTheEnginesShutdown) {
    set("FIXTURE_MODE", QStringLiteral("sleep"));
    const QString signalFile = path(QStringLiteral("signals"));
    set("FIXTURE_SIGNALS", signalFile);
    for (const bool byShutdown : {false, true}) {
        SCOPED_TRACE(byShutdown ? "shutdown" : "token");
        logs.clear();
        // Otherwise the word left by the first case could satisfy the check in the second.
        QFile::remove(signalFile);
        ClaudeCLIAnswerer answerer(configuration());
        CancelToken cancel;
        // Once the tool runs, with its handler in place.
        QTimer watch;
        // The handler runs inside the event loop that runAsync turns below, so it can stop the run
        // while complete() is still waiting.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (runningPids().isEmpty())
                return;
            // Stopping the timer first means the run is cancelled or shut down once, not again at
            // each tick until the tool has gone.
            watch.stop();
            if (byShutdown) {
                auto done = answerer.shutdown();
            } else {
                cancel.cancel();
            }
        });
        watch.start(20);
        const auto outcome =
            runAsync(answerer.complete(QStringLiteral("S"), QStringLiteral("U"), 300, cancel));
        EXPECT_TRUE(outcome.errorAs<Cancelled>());
        // SIGTERM ended it, not the kill after the grace (which leaves no word).
        QFile record(signalFile);
        ASSERT_TRUE(record.open(QIODevice::ReadOnly));
        EXPECT_EQ(record.readAll(), "TERM\n");
        EXPECT_EQ(count(QStringLiteral("retrying with standard flags")), 0)
            << "a stopped run is no lean failure";
        EXPECT_EQ(answerer.level(), Level::lean);
    }
}

TEST_F(ClaudeCLIAnswererTest, OneShotRunThatPrintsTooMuchFailsWithoutARetry) {
    struct Case {
        const char* name;
        QString mode;
        TembrelError error;
    };
    // The line breaks in the flood keep the line bound from ending it first, so the second case
    // reaches the bound on the whole output.
    const QList<Case> cases{
        {"a line past its bound", QStringLiteral("line"), ProcessRunner::lineTooLong()},
        {"output past its bound", QStringLiteral("flood"), ProcessRunner::outputTooLarge()},
    };
    set("FIXTURE_BYTES", QString::number(2 * ProcessRunner::maxLineBytes));
    set("FIXTURE_LINE_BREAKS", QStringLiteral("1")); // the flood in lines
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        // The number of recorded pids is checked below, so each case starts with an empty record.
        QFile::remove(path(QStringLiteral("pids")));
        set("FIXTURE_ONESHOT_MODE", c.mode);
        auto config = configuration();
        config.oneShotTimeout = 60; // the bound, not the clock, ends it
        ClaudeCLIAnswerer answerer(config);
        EXPECT_EQ(runAsync(answerer.complete(QStringLiteral("S"), QStringLiteral("U"), 700))
                      .errorAs<TembrelError>(),
                  c.error);
        // Read once: the flags are not what made it print so much.
        EXPECT_EQ(recordedPids().size(), 1);
        EXPECT_EQ(count(QStringLiteral("retrying with standard flags")), 0);
        EXPECT_EQ(answerer.level(), Level::lean);
    }
}

// Quorb killed outright (SIGKILL, a crash): nothing a tool started keeps running, neither a
// tool under a user's wrapper script that does not exec it, nor a daemon the tool left, nor a
// child that ignores SIGTERM, left by a one-shot run whose result is in.
TEST_F(ClaudeCLIAnswererTest, ToolTreesDieWithAKilledQuorb) {
    set("FIXTURE_REPLY", QStringLiteral("silent"));
    set("FIXTURE_IGNORE_TERM", QStringLiteral("1"));
    struct Case {
        const char* name;
        QString tool;
        bool daemon;
        const char* oneShot;
        int processes; // of the persistent process and the one-shot run together
        int recorded;  // processes started, those that have ended too; 0: as many as run
    };
    // The tool alone gives 2 processes, one persistent and one one-shot. A wrapper adds its script
    // to each, making 4, and a daemon for each makes 6. In the last case 3 are started, but the
    // one-shot tool has ended, which leaves the persistent process and the child.
    const QList<Case> cases{
        {"the tool itself", fixture::toolFixturePath(), false, "sleep", 2, 0},
        {"a wrapper script around it", wrapper(), false, "sleep", 4, 0},
        {"a wrapper around a tool that leaves a daemon", wrapper(), true, "sleep", 6, 0},
        {"a one-shot run that ended, leaving a child", fixture::toolFixturePath(), false,
         "grandchild", 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path(QStringLiteral("pids")));
        set("FIXTURE_DAEMON", c.daemon ? QStringLiteral("1") : QString());
        set("FIXTURE_ONESHOT_MODE", QString::fromLatin1(c.oneShot));
        // The answerer runs in a process of its own here, because SIGKILL would otherwise end the
        // test itself.
        QProcess host;
        host.setProcessEnvironment(hostEnv(settings));
        host.start(QStringLiteral(QUORB_LECTURE_ANSWERER_FIXTURE), {c.tool, dir()});
        ASSERT_TRUE(host.waitForReadyRead(20000)) << host.readAllStandardError().toStdString();
        ASSERT_EQ(host.readLine().trimmed(), "ready");
        // "ready" may come before the whole tree is up. Killing too early would leave little to
        // clean up, and the check for survivors would prove nothing.
        ASSERT_TRUE(spinUntil([&] {
            return runningPids().size() == c.processes &&
                   (c.recorded == 0 || recordedPids().size() == c.recorded);
        })) << "running: "
            << runningPids().join(u' ').toStdString();

        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(host.processId()), SIGKILL);
        // Waits up to ten seconds, longer than the promise, so that a slow end fails on the
        // measured time below and a process that never ends is listed by its pid.
        ASSERT_TRUE(spinUntil([&] { return runningPids().isEmpty(); }, std::chrono::seconds(10)))
            << "left running: " << runningPids().join(u' ').toStdString();
        // The promise is one second. The kernel's parent-death signal starts the end at once and
        // it takes milliseconds; a second leaves room for a loaded machine.
        EXPECT_LE(clock.elapsed(), 1000);
        // Collects the killed host before its QProcess is destroyed and the next case starts.
        host.waitForFinished(5000);
    }
}
