#include "SingleInstance.h"
#include "AppProcess.h"
#include "AsyncTest.h"
#include "Paths.h"
#include "PrivateBus.h"

#include <QDBusConnectionInterface>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>

using namespace quorb;
using quorb::test::runAsync;

TEST(SingleInstance, TheLockDecidesAndTheBusCarriesTheRequest) {
    quorb::test::PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    QTemporaryDir runtime;
    const QString name = QStringLiteral("app.quorb.Quorb");
    EXPECT_EQ(SingleInstance::objectPath(name), "/app/quorb/Quorb");
    const QString lock = runtime.filePath(QStringLiteral("quorb/app.quorb.Quorb.lock"));

    {
        // Each object stands for one launch of the application.
        SingleInstance running(name, bus.connect(), lock);
        ASSERT_TRUE(running.lock());
        QSignalSpy activated(&running, &SingleInstance::activated);

        // A second launch cannot take the lock, also while the first has no bus name yet: it
        // waits for the name and hands over.
        SingleInstance second(name, bus.connect(), lock);
        EXPECT_FALSE(second.lock());
        QTimer::singleShot(50, &running, [&running] { EXPECT_TRUE(running.listen()); });
        const auto answered = runAsync(second.handOver(5000));
        ASSERT_TRUE(answered.ok());
        EXPECT_TRUE(*answered.value);
        EXPECT_EQ(activated.count(), 1);

        // Without a bus nobody answers, and the lock still holds.
        SingleInstance busless(name, QDBusConnection(QStringLiteral("no-such-bus")), lock);
        EXPECT_FALSE(busless.lock());
        EXPECT_FALSE(*runAsync(busless.handOver(5000)).value);
    }

    // Once the running instance is gone, the lock and the name are free; nobody answers a
    // hand-over meanwhile.
    SingleInstance next(name, bus.connect(), lock);
    const auto unanswered = runAsync(next.handOver(200, 200));
    ASSERT_TRUE(unanswered.ok());
    EXPECT_FALSE(*unanswered.value);
    EXPECT_TRUE(next.lock());
    EXPECT_TRUE(next.listen());
}

// The lock file lies in the user's runtime folder, or, where the session has none (a root shell
// on a bare system), in the user's private cache folder; either way in a folder of mode 0700.
TEST(SingleInstance, TheLockFileIsPrivateWithOrWithoutARuntimeFolder) {
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;
    const QString name = QStringLiteral("app.quorb.LockTest");
    for (const bool withRuntime : {true, false}) {
        if (withRuntime)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        else
            qunsetenv("XDG_RUNTIME_DIR");
        const QString folder =
            withRuntime ? runtime.filePath(QStringLiteral("quorb")) : Paths::caches();
        EXPECT_EQ(SingleInstance::lockFile(name),
                  folder + QStringLiteral("/app.quorb.LockTest.lock"));
        const QDBusConnection noBus(QStringLiteral("no-such-bus"));
        {
            SingleInstance first(name, noBus);
            ASSERT_TRUE(first.lock()) << withRuntime;
            SingleInstance second(name, noBus);
            EXPECT_FALSE(second.lock()) << withRuntime;
            EXPECT_EQ(QFileInfo(folder).permissions() & 0x7777,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
        }
        // Released with the process's instance.
        EXPECT_TRUE(SingleInstance(name, noBus).lock()) << withRuntime;
    }
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
}

#ifdef QUORB_APP_EXECUTABLE
// Two launches at once: exactly one runs, the other hands over and ends without writing a file
// (a home of its own shows that); a launch that cannot hand over (no session bus) ends with a
// message instead of starting a second instance beside the first.
TEST(SingleInstance, OfTwoLaunchesOneRunsAndTheOtherWritesNothing) {
    quorb::test::PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    QTemporaryDir runtime;
    const QString exe = QStringLiteral(QUORB_APP_EXECUTABLE);
    quorb::test::AppProcess a(exe, runtime.path(), bus.address());
    quorb::test::AppProcess b(exe, runtime.path(), bus.address());
    a.process.start();
    b.process.start();
    ASSERT_TRUE(a.process.waitForStarted() && b.process.waitForStarted());
    const auto running = [](const quorb::test::AppProcess& p) {
        return p.process.state() != QProcess::NotRunning;
    };
    ASSERT_TRUE(
        test::spinUntil([&] { return !running(a) || !running(b); }, std::chrono::seconds(60)));
    quorb::test::AppProcess& winner = running(a) ? a : b;
    quorb::test::AppProcess& loser = running(a) ? b : a;
    // The one that runs answers on the bus.
    QDBusConnection watch = bus.connect();
    const QString name = QString::fromLatin1(Paths::bundleIdentifier);
    ASSERT_TRUE(
        test::spinUntil([&] { return watch.interface()->isServiceRegistered(name).value(); },
                        std::chrono::seconds(60)));
    EXPECT_EQ(qint64(watch.interface()->servicePid(name).value()), winner.process.processId());
    EXPECT_TRUE(running(winner));
    EXPECT_EQ(loser.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(loser.homeEntries(), QStringList()) << loser.homeEntries().join(' ').toStdString();

    // No session bus: no hand-over, no second instance.
    // Its damaged preferences stay as they are: moving them aside is the running one's work.
    quorb::test::AppProcess busless(exe, runtime.path(), QString());
    const QString preferences = busless.home() + QStringLiteral("/.config/quorb/preferences.json");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(preferences).path()));
    {
        QFile file(preferences);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"quorb.lecture.on\": tr");
    }
    const QStringList before = busless.homeEntries();
    busless.process.start();
    ASSERT_TRUE(busless.process.waitForStarted());
    const bool ended = busless.process.waitForFinished(60000);
    EXPECT_TRUE(ended) << "a second instance started beside the first";
    EXPECT_EQ(busless.process.exitCode(), 1);
    EXPECT_TRUE(busless.process.readAllStandardError().contains("quorb is already running"));
    EXPECT_EQ(busless.homeEntries(), before) << busless.homeEntries().join(' ').toStdString();
    QFile kept(preferences);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "{\"quorb.lecture.on\": tr");

    EXPECT_TRUE(running(winner));
    winner.process.terminate();
    ASSERT_TRUE(winner.process.waitForFinished(60000));
    EXPECT_EQ(winner.process.exitCode(), 0);
}
#endif
