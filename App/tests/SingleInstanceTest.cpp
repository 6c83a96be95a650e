#include "SingleInstance.h"
#include "AppProcess.h"
#include "AsyncTest.h"
#include "LectureController.h"
#include "Paths.h"
#include "PrivateBus.h"

#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorb;
using quorb::test::runAsync;

TEST(SingleInstance, TheLockDecidesAndTheBusCarriesTheRequest) {
    using HandOver = SingleInstance::HandOver;
    quorb::test::PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    QTemporaryDir runtime;
    const QString name = QStringLiteral("app.quorb.Quorb");
    EXPECT_EQ(SingleInstance::objectPath(name), "/app/quorb/Quorb");
    const QString lock = runtime.filePath(QStringLiteral("quorb/app.quorb.Quorb.lock"));

    {
        // Each object stands for one launch of the application.
        SingleInstance running(name, bus.connect(), lock);
        ASSERT_EQ(running.lock(), SingleInstance::Lock::taken);
        QSignalSpy activated(&running, &SingleInstance::activated);

        // A second launch cannot take the lock, also while the first has no bus name yet: it
        // waits for the name and hands over.
        SingleInstance second(name, bus.connect(), lock);
        EXPECT_EQ(second.lock(), SingleInstance::Lock::held);
        QTimer::singleShot(50, &running, [&running] { EXPECT_TRUE(running.listen()); });
        const auto answered = runAsync(second.handOver(5000, 5000));
        ASSERT_TRUE(answered.ok());
        EXPECT_EQ(*answered.value, HandOver::answered);
        EXPECT_EQ(activated.count(), 1);

        // Without a bus nobody answers, and the lock still holds.
        SingleInstance busless(name, QDBusConnection(QStringLiteral("no-such-bus")), lock);
        EXPECT_EQ(busless.lock(), SingleInstance::Lock::held);
        EXPECT_EQ(*runAsync(busless.handOver(5000, 200)).value, HandOver::unanswered);

        // Nor does one that holds the name and the lock but answers nothing: a stuck instance.
        running.stopListening();
        QDBusConnection stuck = bus.connect();
        ASSERT_TRUE(stuck.registerService(name));
        EXPECT_EQ(*runAsync(second.handOver(5000, 5000)).value, HandOver::unanswered);
        EXPECT_EQ(activated.count(), 1);
        stuck.unregisterService(name);
    }

    // Once the running instance is gone, the lock and the name are free: the next takes the lock.
    SingleInstance next(name, bus.connect(), lock);
    const auto unanswered = runAsync(next.handOver(200, 200));
    ASSERT_TRUE(unanswered.ok());
    EXPECT_EQ(*unanswered.value, HandOver::lockTaken);
    EXPECT_EQ(next.lock(), SingleInstance::Lock::taken);
    EXPECT_TRUE(next.listen());
}

// An instance on its way out (its quit requested, or SIGTERM come) shows no window a new start
// asks for: the new start waits until the lock is free and takes it, whether the quitting one
// still holds its name (answering that it is quitting) or has given it up already.
TEST(SingleInstance, AStartWhileTheOneInstanceQuitsTakesTheLockOnceItIsFree) {
    using HandOver = SingleInstance::HandOver;
    quorb::test::PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    QTemporaryDir runtime;
    const QString name = QStringLiteral("app.quorb.Quorb");
    const QString lock = runtime.filePath(QStringLiteral("quorb/app.quorb.Quorb.lock"));
    for (const bool nameGivenUp : {false, true}) {
        SCOPED_TRACE(nameGivenUp ? "the name given up" : "the name still held");
        bool leaving = false;
        auto quitting = std::make_unique<SingleInstance>(name, bus.connect(), lock);
        ASSERT_EQ(quitting->lock(), SingleInstance::Lock::taken);
        ASSERT_TRUE(quitting->listen([&leaving] { return leaving; }));
        QSignalSpy activated(quitting.get(), &SingleInstance::activated);
        leaving = true;
        if (nameGivenUp)
            quitting->stopListening();

        SingleInstance start(name, bus.connect(), lock);
        EXPECT_EQ(start.lock(), SingleInstance::Lock::held);
        // The lock goes last, a moment after the name.
        QTimer::singleShot(300, [&quitting] { quitting.reset(); });
        const auto outcome = runAsync(start.handOver(5000, 10000));
        ASSERT_TRUE(outcome.ok());
        EXPECT_EQ(*outcome.value, HandOver::lockTaken);
        EXPECT_EQ(activated.count(), 0) << "a quitting instance showed its window";
        EXPECT_FALSE(quitting) << "the lock was taken while its holder lived";
    }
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
            ASSERT_EQ(first.lock(), SingleInstance::Lock::taken) << withRuntime;
            SingleInstance second(name, noBus);
            EXPECT_EQ(second.lock(), SingleInstance::Lock::held) << withRuntime;
            EXPECT_EQ(QFileInfo(folder).permissions() & 0x7777,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
        }
        // Released with the process's instance.
        EXPECT_EQ(SingleInstance(name, noBus).lock(), SingleInstance::Lock::taken) << withRuntime;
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

// A start made while the running quorb quits (SIGTERM, as a logout sends it) ends, every time,
// with exactly one quorb: the new one, answering on the bus. Neither does it give up because the
// quitting one no longer answers, nor hand over to it, nor wait for a name that will not come
// back. The starts come at several moments of the quit; each new one is the next one quitting.
TEST(SingleInstance, AStartWhileTheRunningOneQuitsLeavesExactlyTheNewOne) {
    quorb::test::PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    QTemporaryDir runtime;
    const QString exe = QStringLiteral(QUORB_APP_EXECUTABLE);
    const QString name = QString::fromLatin1(Paths::bundleIdentifier);
    QDBusConnection watch = bus.connect();
    const auto owner = [&] { return qint64(watch.interface()->servicePid(name).value()); };
    const auto runs = [](const quorb::test::AppProcess& p) {
        return p.process.state() != QProcess::NotRunning;
    };
    auto running = std::make_unique<quorb::test::AppProcess>(exe, runtime.path(), bus.address());
    running->process.start();
    ASSERT_TRUE(test::spinUntil([&] { return owner() == running->process.processId(); },
                                std::chrono::seconds(60)));
    // From the quit request on, through the moment the running one ends.
    for (const int afterMs : {0, 5, 20, 60, 150}) {
        SCOPED_TRACE(afterMs);
        auto next = std::make_unique<quorb::test::AppProcess>(exe, runtime.path(), bus.address());
        running->process.terminate();
        QElapsedTimer clock;
        clock.start();
        test::spinUntil([&] { return clock.elapsed() >= afterMs; });
        next->process.start();
        ASSERT_TRUE(next->process.waitForStarted());
        ASSERT_TRUE(test::spinUntil(
            [&] {
                return !runs(*running) && (!runs(*next) || owner() == next->process.processId());
            },
            std::chrono::seconds(60)));
        EXPECT_EQ(running->process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(running->process.exitCode(), 0);
        ASSERT_TRUE(runs(*next)) << "the new start ended with " << next->process.exitCode() << ": "
                                 << next->process.readAllStandardError().toStdString();
        EXPECT_EQ(owner(), next->process.processId());
        running = std::move(next);
    }
    running->process.terminate();
    ASSERT_TRUE(running->process.waitForFinished(60000));
    EXPECT_EQ(running->process.exitCode(), 0);
}

// A quit that takes as long as its bound allows (a lecture's summary that never comes): a start
// made in its first second waits for it, and runs once it is over, rather than give up while
// the quitting one still holds the lock and leave no quorb at all.
TEST(SingleInstance, AStartEarlyInTheLongestQuitRunsOnceTheQuitIsOver) {
    quorb::test::PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    QTemporaryDir runtime;
    const QString name = QString::fromLatin1(Paths::bundleIdentifier);
    QDBusConnection watch = bus.connect();
    const auto owner = [&] { return qint64(watch.interface()->servicePid(name).value()); };

    // The quitting instance: the lock held, the name given up at the quit request.
    auto quitting = std::make_unique<SingleInstance>(
        name, bus.connect(), runtime.filePath(QStringLiteral("quorb/app.quorb.Quorb.lock")));
    ASSERT_EQ(quitting->lock(), SingleInstance::Lock::taken);
    ASSERT_TRUE(quitting->listen([] { return true; }));
    quitting->stopListening();
    QElapsedTimer quit;
    quit.start();

    quorb::test::AppProcess start(QStringLiteral(QUORB_APP_EXECUTABLE), runtime.path(),
                                  bus.address());
    test::spinUntil([&] { return quit.elapsed() >= 1000; });
    start.process.start();
    ASSERT_TRUE(start.process.waitForStarted());
    // Lecture's shutdown takes its whole bound; the lock goes at its end.
    QTimer::singleShot(qRound64(LectureController::quitTimeout * 1000) - quit.elapsed(),
                       [&quitting] { quitting.reset(); });
    ASSERT_TRUE(test::spinUntil(
        [&] {
            return start.process.state() == QProcess::NotRunning ||
                   (!quitting && owner() == start.process.processId());
        },
        std::chrono::seconds(90)));
    ASSERT_EQ(start.process.state(), QProcess::Running)
        << "the start ended with " << start.process.exitCode() << ": "
        << start.process.readAllStandardError().toStdString();
    EXPECT_EQ(owner(), start.process.processId());
    start.process.terminate();
    ASSERT_TRUE(start.process.waitForFinished(60000));
    EXPECT_EQ(start.process.exitCode(), 0);
}

namespace {

mode_t entryMode(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

} // namespace

// A start that cannot take the lock, whatever the reason, never runs beside another: with no
// instance to hand over to it ends with a message that names the lock file and the reason, and
// it changes nothing that is not its own.
TEST(SingleInstance, AStartThatCannotTakeTheLockEndsAndSaysWhy) {
    const QString exe = QStringLiteral(QUORB_APP_EXECUTABLE);
    const bool root = ::geteuid() == 0;
    // The unprivileged user a root test runs the start as, where the point is a folder it may
    // not write: root writes anywhere.
    constexpr uid_t nobody = 65534;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    const QString lockName = QStringLiteral("/quorb/app.quorb.Quorb.lock");
    enum class Who { self, unprivileged };
    const struct Case {
        const char* name;
        Who who;
        // Plants the fault in the runtime folder; returns the text the message must carry.
        std::function<QString(const QString& runtime)> plant;
        // What must hold afterwards, beyond the start's ending.
        std::function<void(const QString& runtime)> check;
    } cases[] = {
        {"a link at the lock path", Who::self,
         [&](const QString& runtime) {
             QDir().mkpath(runtime + QStringLiteral("/quorb"));
             QFile target(runtime + QStringLiteral("/target"));
             target.open(QIODevice::WriteOnly);
             target.write("kept");
             target.close();
             QFile::link(target.fileName(), runtime + lockName);
             return QStringLiteral("symbolic link");
         },
         [&](const QString& runtime) {
             EXPECT_TRUE(S_ISLNK(entryMode(runtime + lockName)));
             QFile target(runtime + QStringLiteral("/target"));
             ASSERT_TRUE(target.open(QIODevice::ReadOnly));
             EXPECT_EQ(target.readAll(), "kept");
         }},
        {"a folder at the lock path", Who::self,
         [&](const QString& runtime) {
             QDir().mkpath(runtime + lockName);
             return QStringLiteral("directory");
         },
         [&](const QString& runtime) { EXPECT_TRUE(S_ISDIR(entryMode(runtime + lockName))); }},
        {"a runtime folder of another user", Who::unprivileged,
         [&](const QString& runtime) {
             // Root's own, mode 0700; for a test that is not root, one it cannot write.
             ::chmod(QFile::encodeName(runtime).constData(), root ? 0700 : 0500);
             return root ? QStringLiteral("belongs to another user")
                         : QStringLiteral("Permission denied");
         },
         [&](const QString& runtime) {
             EXPECT_FALSE(QFileInfo::exists(runtime + QStringLiteral("/quorb")));
         }},
        {"a quorb link to another user's folder", Who::self,
         [&](const QString& runtime) {
             const QString other = runtime + QStringLiteral("/other-user");
             QDir().mkpath(other);
             ::chmod(QFile::encodeName(other).constData(), 0755);
             if (root && ::chown(QFile::encodeName(other).constData(), nobody, nobody) != 0)
                 ADD_FAILURE() << "chown: " << std::strerror(errno);
             QFile::link(other, runtime + QStringLiteral("/quorb"));
             return QStringLiteral("symbolic link");
         },
         [&](const QString& runtime) {
             const QString other = runtime + QStringLiteral("/other-user");
             EXPECT_EQ(entryMode(other) & 07777, 0755u) << "another user's folder was changed";
             EXPECT_EQ(QDir(other).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                             QDir::NoDotAndDotDot),
                       QStringList());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir runtime;
        ASSERT_TRUE(runtime.isValid());
        const QString expected = c.plant(runtime.path());
        quorb::test::AppProcess start(exe, runtime.path(), QString());
        if (c.who == Who::unprivileged && root) {
            ASSERT_FALSE(setpriv.isEmpty()) << "setpriv (util-linux) is needed to drop to nobody";
            start.process.setArguments(
                QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                            QStringLiteral("--clear-groups"), QStringLiteral("--"), exe} +
                start.process.arguments());
            start.process.setProgram(setpriv);
        }
        start.process.start();
        ASSERT_TRUE(start.process.waitForStarted());
        EXPECT_TRUE(start.process.waitForFinished(60000)) << "it runs without the lock";
        EXPECT_EQ(start.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(start.process.exitCode(), 1);
        const QString message = QString::fromLocal8Bit(start.process.readAllStandardError());
        EXPECT_TRUE(message.contains(runtime.path() + lockName)) << message.toStdString();
        EXPECT_TRUE(message.contains(expected)) << message.toStdString();
        EXPECT_EQ(start.homeEntries(), QStringList())
            << start.homeEntries().join(' ').toStdString();
        c.check(runtime.path());
        ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    }
}

// `sudo -E quorb`: root with the user's runtime folder. Root may write there, but what it made
// would be root's, and every later start of the user's would fail until the session ends. The
// start ends at once, says why, and makes nothing in the folder.
TEST(SingleInstance, ARuntimeFolderOfAnotherUserIsRefusedBeforeAnythingIsMadeInIt) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can start with a runtime folder another user owns";
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    ASSERT_EQ(::chown(QFile::encodeName(runtime.path()).constData(), 65534, 65534), 0);
    quorb::test::AppProcess start(QStringLiteral(QUORB_APP_EXECUTABLE), runtime.path(), QString());
    start.process.start();
    ASSERT_TRUE(start.process.waitForStarted());
    EXPECT_TRUE(start.process.waitForFinished(60000)) << "it runs in another user's folder";
    EXPECT_EQ(start.process.exitCode(), 1);
    const QString message = QString::fromLocal8Bit(start.process.readAllStandardError());
    EXPECT_TRUE(message.contains(runtime.path() + QStringLiteral(" belongs to another user")))
        << message.toStdString();
    EXPECT_EQ(QDir(runtime.path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList());
    EXPECT_EQ(start.homeEntries(), QStringList()) << start.homeEntries().join(' ').toStdString();
}

// Without a runtime folder the lock lies in the cache folder, and is taken before anything else
// is made: a start that finds it held makes nothing at all, not even Qt's fallback runtime folder.
TEST(SingleInstance, WithoutARuntimeFolderTheLockComesBeforeAnyFile) {
    const QString exe = QStringLiteral(QUORB_APP_EXECUTABLE);
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    quorb::test::AppProcess start(exe, QString(), QString(), {QStringLiteral("--mock")},
                                  {QStringLiteral("TMPDIR=") + temporary.path()});
    QProcessEnvironment environment = start.process.processEnvironment();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    start.process.setProcessEnvironment(environment);

    // Held by "another instance": this test.
    const QString lock = start.home() + QStringLiteral("/.cache/quorb/app.quorb.Quorb.lock");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(lock).path()));
    const int fd = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const QStringList before = start.homeEntries();

    start.process.start();
    ASSERT_TRUE(start.process.waitForStarted());
    EXPECT_TRUE(start.process.waitForFinished(60000)) << "a second instance started";
    EXPECT_EQ(start.process.exitCode(), 1);
    EXPECT_TRUE(start.process.readAllStandardError().contains("quorb is already running"));
    EXPECT_EQ(start.homeEntries(), before) << start.homeEntries().join(' ').toStdString();
    EXPECT_EQ(QDir(temporary.path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList());
    ::close(fd);
}
#endif
