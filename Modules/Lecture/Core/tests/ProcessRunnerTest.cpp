#include "CLI/ProcessRunner.h"
#include "CLI/HelperProgram.h"
#include "CLI/LockedData.h"
#include "CLI/ProcessBox.h"
#include "TembrelError.h"
#include "ToolProcessFixture.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <mutex>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorb;
using namespace quorb::lecture;
using quorb::test::runAsync;

namespace {

EnvironmentMap vars(std::initializer_list<std::pair<const char*, QString>> list) {
    EnvironmentMap env;
    for (const auto& [key, value] : list)
        env.insert(QString::fromLatin1(key), value);
    return env;
}

QString digits(int count) {
    QString text;
    for (int i = 0; i < count; ++i)
        text += QChar(u'0' + i % 10);
    return text;
}

} // namespace

TEST(LockedDataTest, KeepsTheNewestBytesWithinItsLimit) {
    struct Case {
        std::optional<qsizetype> limit;
        QList<QByteArray> appends;
        QByteArray held;
    };
    const QList<Case> cases{
        {4, {"abc", "def"}, "cdef"},
        {std::nullopt, {"abc", "def"}, "abcdef"},
        {4, {"abcdefgh"}, "efgh"},
        {4, {"ab"}, "ab"},
        {0, {"ab"}, ""},
    };
    for (const Case& c : cases) {
        LockedData data(c.limit);
        for (const QByteArray& bytes : c.appends)
            data.append(bytes);
        EXPECT_EQ(data.data(), c.held) << c.held.toStdString();
    }
}

TEST(LockedDataTest, DecodesACutCharacterAsAReplacement) {
    LockedData data(4);
    data.append(QStringLiteral("xé").toUtf8() + "abc"); // 'x', 0xC3 0xA9, a b c: keeps 0xA9 abc
    EXPECT_EQ(data.text(), QStringLiteral("\uFFFDabc"));
}

class ProcessRunnerTest : public fixture::ToolProcessTest {
protected:
    test::Outcome<QString> run(const EnvironmentMap& settings,
                               std::optional<QString> input = std::nullopt, double timeout = 10,
                               CancelToken cancel = {}) {
        return runAsync(ProcessRunner::run(fixture::toolFixturePath(), {}, std::move(input),
                                           fixtureEnv(settings), dir(), timeout,
                                           std::move(cancel)));
    }
};

TEST_F(ProcessRunnerTest, OutcomesOfChildren) {
    const QString longError = digits(6000); // more than the 4096 bytes kept
    struct Case {
        const char* name;
        EnvironmentMap settings;
        std::optional<QString> input;
        std::optional<QString> output;     // success with exactly this
        std::optional<TembrelError> error; // or failure with exactly this
    };
    const QList<Case> cases{
        {"output kept untrimmed",
         vars({{"FIXTURE_OUT", QStringLiteral("  hello\n\n")}}),
         std::nullopt,
         QStringLiteral("  hello\n\n"),
         {}},
        {"success despite error output",
         vars({{"FIXTURE_OUT", QStringLiteral("ok")}, {"FIXTURE_ERR", QStringLiteral("warn")}}),
         std::nullopt,
         QStringLiteral("ok"),
         {}},
        {"exit status and trimmed error",
         vars({{"FIXTURE_ERR", QStringLiteral("  boom\n")}, {"FIXTURE_EXIT", QStringLiteral("2")}}),
         std::nullopt,
         {},
         TembrelError::cliFailed(QStringLiteral("exit 2: boom"))},
        {"the last 300 characters of the error",
         vars({{"FIXTURE_ERR", longError + QStringLiteral("\n")},
               {"FIXTURE_EXIT", QStringLiteral("1")}}),
         std::nullopt,
         {},
         TembrelError::cliFailed(QStringLiteral("exit 1: ") + longError.right(300))},
        {"an empty error ends with the blank",
         vars({{"FIXTURE_EXIT", QStringLiteral("7")}}),
         std::nullopt,
         {},
         TembrelError::cliFailed(QStringLiteral("exit 7: "))},
        {"the error cut by characters, not bytes",
         vars({{"FIXTURE_ERR", QStringLiteral("é").repeated(400)},
               {"FIXTURE_EXIT", QStringLiteral("1")}}),
         std::nullopt,
         {},
         TembrelError::cliFailed(QStringLiteral("exit 1: ") + QStringLiteral("é").repeated(300))},
        {"absent input reads as end of file",
         vars({{"FIXTURE_MODE", QStringLiteral("cat")}}),
         std::nullopt,
         QString(),
         {}},
        {"input read whole, then end of file",
         vars({{"FIXTURE_MODE", QStringLiteral("cat")}}),
         QStringLiteral("héllo\nwörld"),
         QStringLiteral("héllo\nwörld"),
         {}},
        {"large input the child never reads",
         vars({{"FIXTURE_MODE", QStringLiteral("no-read")}}),
         QString(8 * 1024 * 1024, u'x'),
         QStringLiteral("done"),
         {}},
        {"a grandchild holding the output does not hold the call",
         vars({{"FIXTURE_MODE", QStringLiteral("grandchild")}}),
         std::nullopt,
         QStringLiteral("parent done\n"),
         {}},
        {"a daemon it left does not hold the call",
         vars({{"FIXTURE_DAEMON", QStringLiteral("1")}, {"FIXTURE_OUT", QStringLiteral("ok")}}),
         std::nullopt,
         QStringLiteral("ok"),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer clock;
        clock.start();
        const auto outcome = run(c.settings, c.input);
        ASSERT_TRUE(outcome.finished);
        EXPECT_LT(clock.elapsed(), 5000);
        if (c.output) {
            ASSERT_TRUE(outcome.ok()) << outcome.errorAs<TembrelError>()->what();
            EXPECT_EQ(*outcome.value, *c.output);
        } else {
            const auto error = outcome.errorAs<TembrelError>();
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->description(), c.error->description());
        }
        // Whatever the child left behind (a grandchild, a daemon in a session of its own) is
        // stopped with it.
        EXPECT_TRUE(test::spinUntil([&] { return runningPids().isEmpty(); }))
            << "left running: " << runningPids().join(u' ').toStdString();
    }
}

TEST_F(ProcessRunnerTest, ALineOfOutputIsBoundedUnlessTheCallerLiftsTheBound) {
    const qsizetype mib = ProcessRunner::maxLineBytes;
    const QString line = QString(mib * 3 / 5, u'x') + u'\n';
    struct Case {
        const char* name;
        EnvironmentMap settings;
        std::optional<QString> input;
        qsizetype maxLine;
        qsizetype outputBytes; // success with this much, or -1: the line is too long
    };
    const QList<Case> cases{
        {"a line of exactly the bound",
         vars({{"FIXTURE_MODE", QStringLiteral("line")}, {"FIXTURE_BYTES", QString::number(mib)}}),
         std::nullopt, mib, mib},
        {"one byte more, the last line without its line feed",
         vars({{"FIXTURE_MODE", QStringLiteral("line")},
               {"FIXTURE_BYTES", QString::number(mib + 1)}}),
         std::nullopt, mib, -1},
        {"lines of more than the bound together", vars({{"FIXTURE_MODE", QStringLiteral("cat")}}),
         line.repeated(3), mib, line.size() * 3},
        {"a long line the caller allows",
         vars({{"FIXTURE_MODE", QStringLiteral("line")},
               {"FIXTURE_BYTES", QString::number(2 * mib)}}),
         std::nullopt, 0, 2 * mib},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome =
            runAsync(ProcessRunner::run(fixture::toolFixturePath(), {}, c.input,
                                        fixtureEnv(c.settings), dir(), 60, {}, c.maxLine));
        ASSERT_TRUE(outcome.finished);
        if (c.outputBytes < 0) {
            EXPECT_EQ(outcome.errorAs<TembrelError>(), ProcessRunner::lineTooLong());
        } else {
            ASSERT_TRUE(outcome.ok()) << outcome.errorAs<TembrelError>()->what();
            EXPECT_EQ(outcome.value->size(), c.outputBytes);
        }
    }
}

TEST_F(ProcessRunnerTest, WhatCannotBeRunCannotLaunch) {
    const QString plain = path(QStringLiteral("plain"));
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\necho hi\n");
    file.close();
    for (const QString& executable : {path(QStringLiteral("absent")), plain, dir()}) {
        SCOPED_TRACE(executable.toStdString());
        const auto outcome = runAsync(
            ProcessRunner::run(executable, {}, QStringLiteral("input"), fixtureEnv({}), dir(), 10));
        const auto error = outcome.errorAs<TembrelError>();
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), TembrelError::Kind::cliFailed);
        EXPECT_TRUE(error->detail().startsWith(QStringLiteral("could not launch: ")))
            << error->what();
    }
}

TEST_F(ProcessRunnerTest, PassesArgumentsEnvironmentFolderAndInputAsGiven) {
    const QString record = path(QStringLiteral("record"));
    const QString folder = path(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QStringList args{QStringLiteral("--tools"), QString(),
                           QStringLiteral("two\nlines; $(echo no shell)"), QStringLiteral("*")};
    const EnvironmentMap env = fixtureEnv(vars({{"FIXTURE_MODE", QStringLiteral("record")},
                                                {"FIXTURE_RECORD", record},
                                                {"FIXTURE_OUT", QStringLiteral("out")}}));
    // A descriptor of ours that is not closed on exec, as a library may leave one.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    const auto outcome = runAsync(ProcessRunner::run(fixture::toolFixturePath(), args,
                                                     QStringLiteral("prompt"), env, folder, 10));
    ::close(leaked);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome.value, QStringLiteral("out"));

    const auto read = [&](const char* suffix) {
        QFile file(record + QLatin1String(suffix));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromUtf8(file.readAll());
    };
    QStringList argv = read(".argv").split(QChar(0));
    argv.removeLast(); // after the last NUL
    EXPECT_EQ(argv, args);
    EXPECT_EQ(read(".stdin"), QStringLiteral("prompt"));
    EXPECT_EQ(read(".cwd"), folder);
    QStringList childEnv = read(".env").split(QChar(0), Qt::SkipEmptyParts);
    childEnv.sort();
    QStringList expected;
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        expected << it.key() + u'=' + it.value();
    expected.sort();
    EXPECT_EQ(childEnv, expected); // nothing of ours is inherited
    QStringList fds = read(".fds").split(QChar(0), Qt::SkipEmptyParts);
    fds.sort();
    EXPECT_EQ(fds, (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}));
}

TEST_F(ProcessRunnerTest, StoppingReachesEveryProcessOfTheTree) {
    // A wrapper that keeps the tool as its child, and a tool that leaves a daemon first; stopped
    // once all three run.
    CancelToken cancel;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (runningPids().size() == 3)
            cancel.cancel();
    });
    watch.start(20);
    const auto outcome =
        runAsync(ProcessRunner::run(wrapper(), {}, std::nullopt,
                                    fixtureEnv(vars({{"FIXTURE_MODE", QStringLiteral("sleep")},
                                                     {"FIXTURE_DAEMON", QStringLiteral("1")}})),
                                    dir(), 30, cancel));
    const auto error = outcome.errorAs<TembrelError>();
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->detail().startsWith(QStringLiteral("exit 15: "))) << error->what();
    EXPECT_EQ(recordedPids().size(), 3); // the wrapper, the tool and its daemon
    EXPECT_TRUE(test::spinUntil([&] { return runningPids().isEmpty(); }))
        << "left running: " << runningPids().join(u' ').toStdString();
}

TEST_F(ProcessRunnerTest, TimeOutIsNotAnExitBySignal) {
    const auto outcome = run(vars({{"FIXTURE_MODE", QStringLiteral("sleep")}}), std::nullopt, 0.3);
    EXPECT_EQ(outcome.errorAs<TembrelError>(), TembrelError::timeout());
}

TEST_F(ProcessRunnerTest, FinishingBeforeTheTimeOutSucceeds) {
    const auto outcome = run(vars({{"FIXTURE_OUT", QStringLiteral("quick")}}), std::nullopt, 0.5);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome.value, QStringLiteral("quick"));
    // The deadline has passed by now and changes nothing.
    QElapsedTimer clock;
    clock.start();
    test::spinUntil([&] { return clock.elapsed() > 700; });
}

TEST_F(ProcessRunnerTest, CancellationStopsTheChildWithSigterm) {
    struct Case {
        const char* name;
        const char* mode;
        int cancelAfterMs; // -1: cancelled before the call
        std::optional<QString> output;
        QString errorPrefix;
    };
    const QList<Case> cases{
        {"while it runs", "sleep", 100, {}, QStringLiteral("exit 15: ")},
        {"before the launch", "sleep", -1, {}, QStringLiteral("exit 15: ")},
        {"a child that exits cleanly on SIGTERM",
         "term-output",
         400, // after it has set up its handler
         QStringLiteral("stopped\n"),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CancelToken cancel;
        if (c.cancelAfterMs < 0)
            cancel.cancel();
        else
            QTimer::singleShot(c.cancelAfterMs, [cancel] { cancel.cancel(); });
        const auto outcome =
            run(vars({{"FIXTURE_MODE", QString::fromLatin1(c.mode)}}), std::nullopt, 30, cancel);
        ASSERT_TRUE(outcome.finished);
        if (c.output) {
            ASSERT_TRUE(outcome.ok());
            EXPECT_EQ(*outcome.value, *c.output);
        } else {
            const auto error = outcome.errorAs<TembrelError>();
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->kind(), TembrelError::Kind::cliFailed);
            EXPECT_TRUE(error->detail().startsWith(c.errorPrefix)) << error->what();
        }
    }
}

TEST_F(ProcessRunnerTest, ChildIgnoringSigtermIsKilledAfterTheGrace) {
    // Cancelled once it ignores SIGTERM: the kill ends it, reported as signal 9.
    CancelToken cancel;
    const QString ready = dir() + QStringLiteral("/ready");
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QFileInfo::exists(ready)) {
            poll.stop();
            cancel.cancel();
        }
    });
    poll.start(10);
    QElapsedTimer clock;
    clock.start();
    auto outcome =
        run(vars({{"FIXTURE_MODE", QStringLiteral("ignore-term")}, {"FIXTURE_READY", ready}}),
            std::nullopt, 30, cancel);
    EXPECT_GE(clock.elapsed(), 2000);
    auto error = outcome.errorAs<TembrelError>();
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->detail().startsWith(QStringLiteral("exit %1: ").arg(SIGKILL)))
        << error->what();

    // Timed out: still `timeout`.
    outcome = run(vars({{"FIXTURE_MODE", QStringLiteral("ignore-term")}}), std::nullopt, 0.2);
    EXPECT_EQ(outcome.errorAs<TembrelError>(), TembrelError::timeout());
}

TEST_F(ProcessRunnerTest, ALeftoverIgnoringSigtermDoesNotHoldTheResult) {
    // The tool prints, exits and leaves a child that ignores SIGTERM and holds its output open:
    // the result comes with the tool's end, whole, while the child is still there. The child is
    // stopped after it in the background: SIGTERM, then SIGKILL once the grace has passed.
    const auto outcome = run(vars({{"FIXTURE_MODE", QStringLiteral("grandchild")},
                                   {"FIXTURE_IGNORE_TERM", QStringLiteral("1")}}));
    ASSERT_TRUE(outcome.ok()) << outcome.errorAs<TembrelError>()->what();
    EXPECT_EQ(*outcome.value, QStringLiteral("parent done\n"));
    EXPECT_EQ(recordedPids().size(), 2); // the tool and its child
    EXPECT_EQ(runningPids().size(), 1) << "the result waited for the child's end";
    EXPECT_TRUE(test::spinUntil([&] { return runningPids().isEmpty(); },
                                std::chrono::milliseconds(ProcessBox::killGraceMs + 5000)))
        << "left running: " << runningPids().join(u' ').toStdString();
}

TEST_F(ProcessRunnerTest, AChildPrintingWithoutEndIsStoppedAtTheOutputBound) {
    // The bound, not the clock, ends it.
    const auto outcome = run(vars({{"FIXTURE_MODE", QStringLiteral("flood")},
                                   {"FIXTURE_LINE_BREAKS", QStringLiteral("1")}}),
                             std::nullopt, 60);
    EXPECT_EQ(outcome.errorAs<TembrelError>(), ProcessRunner::outputTooLarge());
    EXPECT_EQ(ProcessRunner::outputTooLarge().description(),
              QStringLiteral("Answer engine failed: its output passed 16 MiB"));
}

TEST(ProcessRunnerSignalTest, WritingToAChildThatLeftDoesNotEndTheApplication) {
    ignoreSIGPIPE();
    struct sigaction current {};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
}

namespace {

// Makes close_range fail with ENOSYS, as an old kernel or a sandbox does, for the calling thread
// and whatever it starts from now on; with `folders`, opening any folder fails too, as reading
// /proc does where it is not mounted. False when this system lets no filter be set. Only system
// calls: it may run between fork and exec.
bool refuseCloseRange(bool folders = false) {
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    sock_filter closeRange[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close_range, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_filter closeRangeAndFolders[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close_range, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        // opendir opens with O_DIRECTORY.
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_DIRECTORY, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOENT),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program =
        folders ? sock_fprog{static_cast<unsigned short>(std::size(closeRangeAndFolders)),
                             closeRangeAndFolders}
                : sock_fprog{static_cast<unsigned short>(std::size(closeRange)), closeRange};
    return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0 &&
           ::syscall(__NR_close_range, 3, 3, 0) == -1 && errno == ENOSYS &&
           (!folders || (::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC) == -1 && errno == ENOENT));
}

} // namespace

using ProcessBoxTest = fixture::ToolProcessTest;

// Where close_range is refused, the tool still gets nothing of Quorb's but its standard streams:
// an inheritable descriptor of Quorb's (a library may open one without close-on-exec) is closed
// one by one instead.
TEST_F(ProcessBoxTest, WithoutCloseRangeTheToolStillInheritsNoDescriptor) {
    const int inheritable = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(inheritable, 0);
    const int high = ::fcntl(inheritable, F_DUPFD, 900);
    ASSERT_GE(high, 900);
    const QString record = path(QStringLiteral("record"));
    const EnvironmentMap env =
        fixtureEnv(vars({{"FIXTURE_MODE", QStringLiteral("record")}, {"FIXTURE_RECORD", record}}));
    bool filtered = false;
    bool launched = false;
    int status = -1;
    // The filter holds for that thread and its children only, never for the rest of the tests.
    std::unique_ptr<QThread> starter(QThread::create([&] {
        filtered = refuseCloseRange();
        if (!filtered)
            return;
        ProcessBox box;
        box.start(fixture::toolFixturePath(), {}, env, dir());
        box.process().closeWriteChannel();
        launched = box.waitForLaunch(10000);
        box.process().waitForFinished(30000);
        status = box.status();
    }));
    starter->start();
    starter->wait();
    ::close(inheritable);
    ::close(high);
    if (!filtered)
        GTEST_SKIP() << "no seccomp filter can be set here to make close_range fail";
    ASSERT_TRUE(launched);
    EXPECT_EQ(status, 0);
    QFile fds(record + QStringLiteral(".fds"));
    ASSERT_TRUE(fds.open(QIODevice::ReadOnly));
    QStringList open = QString::fromUtf8(fds.readAll()).split(QChar(0), Qt::SkipEmptyParts);
    open.sort();
    EXPECT_EQ(open, (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}));
}

// Where neither close_range nor /proc says which descriptors are open, the supervisor looks for
// them below the descriptor limit, which some container runtimes set near a billion: a descriptor
// at the top of what it looks at is still closed, and looking costs no memory of its own (started
// here with no more than 256 MiB of address space, where a list of every number below such a
// limit would take gigabytes).
TEST_F(ProcessBoxTest, WithoutCloseRangeOrProcAHighDescriptorLimitIsLookedThroughInBoundedMemory) {
    const std::optional<QString> supervisor = HelperProgram::find(HelperProgram::supervisor);
    ASSERT_TRUE(supervisor);
    const QString record = path(QStringLiteral("record"));
    const EnvironmentMap env =
        fixtureEnv(vars({{"FIXTURE_MODE", QStringLiteral("record")}, {"FIXTURE_RECORD", record}}));
    int report[2];
    int ending[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(ending, O_CLOEXEC), 0);

    // Everything the child uses is made before the fork.
    QList<QByteArray> argumentBytes{supervisor->toLocal8Bit(),
                                    QByteArray::number(::getpid()),
                                    QByteArray::number(report[1]),
                                    QByteArray::number(ending[1]),
                                    QByteArray::number(ProcessBox::killGraceMs),
                                    fixture::toolFixturePath().toLocal8Bit()};
    QList<QByteArray> environmentBytes;
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        environmentBytes << (it.key() + u'=' + it.value()).toLocal8Bit();
    std::vector<char*> arguments;
    std::vector<char*> environment;
    for (QByteArray& bytes : argumentBytes)
        arguments.push_back(bytes.data());
    for (QByteArray& bytes : environmentBytes)
        environment.push_back(bytes.data());
    arguments.push_back(nullptr);
    environment.push_back(nullptr);
    constexpr int unfiltered = 120;
    constexpr int setUpFailed = 121;
    constexpr rlim_t lookedAt = rlim_t(1) << 20; // the supervisor's bound

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As high a limit as this system allows.
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
            ::_exit(setUpFailed);
        files.rlim_cur = files.rlim_max;
        const rlimit memory{rlim_t(256) << 20, rlim_t(256) << 20};
        const int inheritable = ::open("/dev/null", O_RDONLY);
        const int top = int(std::min(files.rlim_cur, lookedAt)) - 1;
        if (::setrlimit(RLIMIT_NOFILE, &files) != 0 || inheritable < 0 ||
            ::dup2(inheritable, top) != top || ::fcntl(report[1], F_SETFD, 0) != 0 ||
            ::fcntl(ending[1], F_SETFD, 0) != 0 || ::setrlimit(RLIMIT_AS, &memory) != 0)
            ::_exit(setUpFailed);
        if (!refuseCloseRange(true))
            ::_exit(unfiltered);
        ::execve(arguments[0], arguments.data(), environment.data());
        ::_exit(setUpFailed);
    }
    ::close(report[1]);
    ::close(ending[1]);
    char reason[256];
    const ssize_t reported = ::read(report[0], reason, sizeof reason);
    ::close(report[0]);
    ::close(ending[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == unfiltered)
        GTEST_SKIP() << "no seccomp filter can be set here to make close_range and /proc fail";
    ASSERT_NE(WEXITSTATUS(status), setUpFailed);
    EXPECT_EQ(reported, 0) << std::string(reason, size_t(std::max<ssize_t>(reported, 0)));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    QFile fds(record + QStringLiteral(".fds"));
    ASSERT_TRUE(fds.open(QIODevice::ReadOnly));
    QStringList open = QString::fromUtf8(fds.readAll()).split(QChar(0), Qt::SkipEmptyParts);
    open.sort();
    EXPECT_EQ(open, (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}));
}

namespace {

// The supervisor `pid` has not been reaped: it runs, or has ended without its parent seeing it.
bool supervisorHeld(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.open(QIODevice::ReadOnly) &&
           stat.readAll().contains("(" + QByteArray(HelperProgram::supervisor) + ")");
}

} // namespace

// A supervisor that still stops what its program left behind when its box goes is reaped once it
// ends, whichever thread the box was on, and whether that thread still runs or not: none waits
// for the next box of its thread to go.
TEST_F(ProcessBoxTest, ASupervisorThatOutlivesItsBoxIsReapedWhenItEnds) {
    const EnvironmentMap env = fixtureEnv(vars({{"FIXTURE_MODE", QStringLiteral("grandchild")},
                                                {"FIXTURE_IGNORE_TERM", QStringLiteral("1")}}));
    std::mutex lock;
    QList<pid_t> supervisors;
    const auto leaveBehind = [&] {
        ProcessBox box;
        QSignalSpy ended(&box, &ProcessBox::ended);
        box.start(fixture::toolFixturePath(), {}, env, dir());
        box.process().closeWriteChannel();
        EXPECT_TRUE(ended.wait(10000));
        EXPECT_EQ(box.status(), 0);
        const std::lock_guard locked(lock);
        supervisors << box.pid();
    };
    QThread running;
    running.start();
    QObject there;
    there.moveToThread(&running);
    QMetaObject::invokeMethod(&there, leaveBehind, Qt::BlockingQueuedConnection);
    std::unique_ptr<QThread> ended(QThread::create(leaveBehind));
    ended->start();
    ended->wait();
    leaveBehind();
    ASSERT_EQ(supervisors.size(), 3);

    const bool reaped = test::spinUntil(
        [&] { return std::none_of(supervisors.cbegin(), supervisors.cend(), supervisorHeld); },
        std::chrono::milliseconds(ProcessBox::killGraceMs + 10000));
    running.quit();
    running.wait();
    EXPECT_TRUE(reaped);
}

// At exit, supervisors that outlived their boxes (let go on the main thread, on one that still
// runs and on one that has ended) kill their trees at once, each on the thread that holds it: not
// one warning of an object touched from another thread (made fatal here), and nothing left.
TEST_F(ProcessBoxTest, AtExitSupervisorsThatOutliveTheirBoxesKillTheirTrees) {
    QProcess host;
    host.setProcessEnvironment(hostEnv(vars({{"FIXTURE_MODE", QStringLiteral("grandchild")},
                                             {"FIXTURE_IGNORE_TERM", QStringLiteral("1")},
                                             {"QT_FATAL_WARNINGS", QStringLiteral("1")}})));
    host.start(QStringLiteral(QUORB_LECTURE_STRAGGLERS_FIXTURE),
               {fixture::toolFixturePath(), dir()});
    ASSERT_TRUE(host.waitForFinished(60000));
    const QByteArray errors = host.readAllStandardError();
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(host.exitCode(), 0) << errors.toStdString();
    EXPECT_EQ(host.readAllStandardOutput().trimmed(), "ready");
    // Each program and the child it left.
    EXPECT_EQ(recordedPids().size(), 6);
}

// The kernel's parent-death signal comes when the thread that started a child ends, which is not
// Quorb's end: a program started from a thread that has ended since runs on until it is stopped.
TEST_F(ProcessBoxTest, AProgramStartedFromAThreadThatEndsRunsOn) {
    ProcessBox* started = nullptr;
    bool launched = false;
    QThread* const here = QThread::currentThread();
    std::unique_ptr<QThread> starter(QThread::create([&] {
        started = new ProcessBox;
        started->start(fixture::toolFixturePath(), {},
                       fixtureEnv(vars({{"FIXTURE_MODE", QStringLiteral("sleep")}})), dir());
        launched = started->waitForLaunch(10000);
        started->moveToThread(here);
    }));
    starter->start();
    starter->wait();
    starter.reset();
    const std::unique_ptr<ProcessBox> box(started);
    ASSERT_TRUE(launched);
    QSignalSpy ended(box.get(), &ProcessBox::ended);
    // The signal has come by now: a supervisor that took it for Quorb's death ends the program.
    EXPECT_FALSE(ended.wait(300)) << "ended with status " << box->status();
    EXPECT_TRUE(box->isRunning());
    box->stop();
    ASSERT_TRUE(!ended.isEmpty() || ended.wait(10000));
    EXPECT_EQ(box->status(), SIGTERM);
}
