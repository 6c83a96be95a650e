#include "PrivateBus.h"
#include "AsyncTest.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

using quorb::test::PrivateBus;

namespace {

// False once the process has ended, a zombie included.
bool running(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end > 0 && end + 2 < line.size() && line[end + 2] != 'Z';
}

} // namespace

// Disabled: run only as the child of the next test. Starts a bus, names its daemon, then crashes.
TEST(PrivateBus, DISABLED_CrashesHoldingABus) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    std::printf("daemon %lld\n", static_cast<long long>(bus.daemonPid()));
    std::fflush(stdout);
    std::abort();
}

TEST(PrivateBus, EndsWithATestThatCrashes) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=PrivateBus.DISABLED_CrashesHoldingABus")});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("daemon (\\d+)")).match(out);
    ASSERT_TRUE(match.hasMatch()) << out.toStdString();
    const qint64 daemon = match.captured(1).toLongLong();
    ASSERT_GT(daemon, 0);

    // Its daemon goes with it, and with the daemon the test's output pipe.
    const bool ended =
        quorb::test::spinUntil([&] { return !running(daemon); }, std::chrono::seconds(5));
    if (!ended)
        ::kill(pid_t(daemon), SIGKILL);
    EXPECT_TRUE(ended) << "the bus daemon outlived its crashed test";
}
