#include "AsyncTest.h"
#include "LiveSession.h"
#include "PrivateBus.h"
#include "SecretStore.h"
#include "ServiceStandIn.h"
#include "SessionStore.h"
#include "StandInAccounts.h"
#include "StandInCertificate.h"
#include "TestHome.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/prctl.h>
#include <sys/stat.h>

using namespace quorb;
using quorb::test::runAsync;

namespace {

// The desktop's prompter as gnome-keyring reaches it, where a user who is asked to create a
// keyring says no: it counts the prompts and declines each.
class DecliningPrompter : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.keyring.internal.Prompter")
public:
    int prompts = 0;

public Q_SLOTS:
    void BeginPrompting(const QDBusObjectPath& callback) {
        Q_UNUSED(callback);
        ++prompts;
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Declined"));
    }
};

// A gnome-keyring-daemon on a D-Bus bus of this test's own, so nothing else running on the
// machine's buses can take part: started and unlocked, or, with `unlock` false, with no keyring
// at all and a prompter that declines to create one.
class PrivateKeyring {
public:
    DecliningPrompter prompter;

    // Empty when it runs; otherwise why it could not start.
    QString start(bool unlock = true) {
        const QString dbusDaemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        const QString keyringDaemon =
            QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (dbusDaemon.isEmpty() || keyringDaemon.isEmpty())
            return QStringLiteral("dbus-daemon or gnome-keyring-daemon is not installed");
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        const QString runtime = m_dir.filePath(QStringLiteral("run"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);

        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        if (!test::PrivateBus::writeConfig(config, runtime))
            return QStringLiteral("cannot write the bus configuration");

        // The bus outlives this object and ends with the test process: the secret-store
        // library's connection ends the whole process when its bus goes away.
        static QProcess* const busProcess = new QProcess;
        m_bus = busProcess;
        m_bus->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_bus->start(dbusDaemon, {QStringLiteral("--config-file=") + config,
                                  QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_bus->waitForStarted(5000))
            return QStringLiteral("dbus-daemon did not start");
        QByteArray address;
        while (!address.contains('\n') && m_bus->waitForReadyRead(5000))
            address += m_bus->readAllStandardOutput();
        address = address.trimmed();
        if (address.isEmpty())
            return QStringLiteral("dbus-daemon gave no address");

        // Everything in this process that talks to the session bus from now on uses this one.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_SESSION_VERSION",
                                 "GNOME_KEYRING_CONTROL"})
            qunsetenv(name);

        QDBusConnection bus =
            QDBusConnection::connectToBus(address, QStringLiteral("keyring-test"));
        if (!unlock && (!bus.registerObject(QStringLiteral("/org/gnome/keyring/Prompter"),
                                            &prompter, QDBusConnection::ExportAllSlots) ||
                        !bus.registerService(QStringLiteral("org.gnome.keyring.SystemPrompter"))))
            return QStringLiteral("cannot serve the prompter");

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Keyrings of its own: none at all unless it unlocks (and so makes) one.
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        m_keyring.setProcessEnvironment(environment);
        m_keyring.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        QStringList arguments{QStringLiteral("--foreground"),
                              QStringLiteral("--components=secrets")};
        if (unlock)
            arguments << QStringLiteral("--unlock");
        m_keyring.start(keyringDaemon, arguments);
        if (!m_keyring.waitForStarted(5000))
            return QStringLiteral("gnome-keyring-daemon did not start");
        if (unlock)
            m_keyring.write("test-keyring-password");
        m_keyring.waitForBytesWritten(5000);
        m_keyring.closeWriteChannel();

        for (int i = 0; i < 100; ++i) {
            if (bus.isConnected() &&
                bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")))
                return {};
            if (m_keyring.state() == QProcess::NotRunning)
                return QStringLiteral("gnome-keyring-daemon stopped: ") +
                       QString::fromLocal8Bit(m_keyring.readAllStandardError());
            QThread::msleep(50);
        }
        return QStringLiteral("gnome-keyring-daemon did not take the Secret Service name");
    }

    // How many items the daemon holds for this key (asked over D-Bus, not through our code).
    int itemsFor(const QString& key) const {
        QDBusConnection bus(QStringLiteral("keyring-test"));
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
        call << QVariant::fromValue(QMap<QString, QString>{{QStringLiteral("user"), key}});
        const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
            return -1;
        int count = 0;
        for (const QVariant& list : reply.arguments())
            count += int(qdbus_cast<QList<QDBusObjectPath>>(list).size());
        return count;
    }

    // The store stops answering (its calls wait on the bus) until `resume()`.
    void pause() { ::kill(pid_t(m_keyring.processId()), SIGSTOP); }
    void resume() { ::kill(pid_t(m_keyring.processId()), SIGCONT); }

    ~PrivateKeyring() {
        resume();
        QDBusConnection(QStringLiteral("keyring-test"))
            .unregisterObject(QStringLiteral("/org/gnome/keyring/Prompter"));
        QDBusConnection::disconnectFromBus(QStringLiteral("keyring-test"));
        if (m_keyring.state() != QProcess::NotRunning) {
            m_keyring.terminate();
            if (!m_keyring.waitForFinished(3000))
                m_keyring.kill();
            m_keyring.waitForFinished(3000);
        }
    }

private:
    QTemporaryDir m_dir;
    QProcess* m_bus = nullptr; // left running until the process ends, see start()
    QProcess m_keyring;
};

const ServiceOrigin service = ServiceOrigin::builtIn();

// The stored token of `origin`, read to the end.
std::optional<QString> loadedToken(const SessionStore& store,
                                   const ServiceOrigin& origin = service) {
    return runAsync(store.load(origin)).value.value_or(std::nullopt);
}

// The longest time the main event loop went without turning while it lived.
class LoopWatch {
public:
    LoopWatch() {
        m_since.start();
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_since.restart()); });
        m_timer.start(20);
    }
    qint64 longestGap() const { return std::max(m_longest, m_since.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

} // namespace

TEST(KeyringSessionStoreTest, TheTokenLivesInTheSecretStoreAndNotInTheFile) {
    qDBusRegisterMetaType<QMap<QString, QString>>();
    PrivateKeyring keyring;
    if (const QString problem = keyring.start(); !problem.isEmpty())
        GTEST_SKIP() << "no private keyring for this test: " << problem.toStdString();

    const QString file = test::TestHome::path() + QStringLiteral("/keyring-test/quorb/session");
    const SessionStore store(file, SessionStore::Secrets::desktop);
    ASSERT_EQ(loadedToken(store), std::optional<QString>());

    store.save(QStringLiteral("secret-token-1"), service);
    ASSERT_TRUE(runAsync(store.settled()).ok());
    EXPECT_FALSE(QFileInfo::exists(file)) << "the token was written in the clear";
    EXPECT_EQ(keyring.itemsFor(QStringLiteral("session")), 1);
    EXPECT_EQ(loadedToken(SessionStore(file, SessionStore::Secrets::desktop)),
              QStringLiteral("secret-token-1"));

    // A token left in the file (written while no store answered) is newer: it moves over.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile plain(file);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("from-the-file\n");
    plain.close();
    EXPECT_EQ(loadedToken(store), QStringLiteral("from-the-file"));
    ASSERT_TRUE(runAsync(store.settled()).ok());
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(loadedToken(store), QStringLiteral("from-the-file"));
    EXPECT_EQ(keyring.itemsFor(QStringLiteral("session")), 1);

    store.clear(service);
    ASSERT_TRUE(runAsync(store.settled()).ok());
    EXPECT_EQ(loadedToken(store), std::optional<QString>());
    EXPECT_EQ(keyring.itemsFor(QStringLiteral("session")), 0);

    // Another origin's sign-in replaces the token, kept under that origin's own key; neither
    // origin is given the other's.
    store.save(QStringLiteral("secret-token-2"), service);
    ASSERT_TRUE(runAsync(store.settled()).ok());
    ASSERT_EQ(keyring.itemsFor(QStringLiteral("session")), 1);
    const ServiceOrigin other = ServiceOrigin::parse(QStringLiteral("127.0.0.1:8443"));
    EXPECT_EQ(SessionStore::secretKey(other), QStringLiteral("session@127.0.0.1:8443"));
    EXPECT_EQ(loadedToken(store, other), std::optional<QString>());
    store.save(QStringLiteral("other-token"), other);
    ASSERT_TRUE(runAsync(store.settled()).ok());
    EXPECT_EQ(keyring.itemsFor(QStringLiteral("session")), 0);
    EXPECT_EQ(keyring.itemsFor(QStringLiteral("session@127.0.0.1:8443")), 1);
    EXPECT_EQ(loadedToken(SessionStore(file, SessionStore::Secrets::desktop)),
              std::optional<QString>());
    EXPECT_EQ(loadedToken(SessionStore(file, SessionStore::Secrets::desktop), other),
              QStringLiteral("other-token"));
    EXPECT_FALSE(QFileInfo::exists(file));

    store.clear(other);
    ASSERT_TRUE(runAsync(store.settled()).ok());
    EXPECT_EQ(loadedToken(store, other), std::optional<QString>());
    EXPECT_EQ(keyring.itemsFor(QStringLiteral("session@127.0.0.1:8443")), 0);
}

TEST(KeyringSessionStoreTest, ASlowSecretStoreHoldsUpNothingAndKeepsNoTokenAfterSignOut) {
    qDBusRegisterMetaType<QMap<QString, QString>>();
    PrivateKeyring keyring;
    if (const QString problem = keyring.start(); !problem.isEmpty())
        GTEST_SKIP() << "no private keyring for this test: " << problem.toStdString();
    SecretStore::setAnswerTimeout(400);
    standin::ServiceStandIn standIn;
    ASSERT_TRUE(standIn.start()) << standIn.errorString().toStdString();
    standin::StandInCertificate::shared().trustInThisProcess();
    standIn.part<standin::StandInAccounts>().addUser(
        {QStringLiteral("ada"), QStringLiteral("pw"), QStringLiteral("Ada"), {}, {}, {}, false});
    const ServiceOrigin origin = ServiceOrigin::parse(standIn.hostAndPort());
    const QString file = test::TestHome::path() + QStringLiteral("/slow-keyring/quorb/session");
    const SessionStore store(file, SessionStore::Secrets::desktop);
    const QString key = SessionStore::secretKey(origin);

    // A start and a sign-in while the store does not answer (its unlock prompt is open).
    keyring.pause();
    LoopWatch loop;
    LiveSession live(store, origin);
    ASSERT_TRUE(runAsync(live.ready()).ok());
    EXPECT_FALSE(live.hasSession());
    const auto signedIn = runAsync(live.login(QStringLiteral("ada"), QStringLiteral("pw")));
    ASSERT_TRUE(signedIn.ok());
    EXPECT_TRUE(live.hasSession());
    ASSERT_TRUE(runAsync(store.settled()).ok());
    EXPECT_LT(loop.longestGap(), 1500) << "the interface thread waited for the secret store";
    // It gave up waiting: the token is kept in the private file meanwhile.
    EXPECT_TRUE(QFileInfo::exists(file));

    // The store answers late and takes the token; the file goes.
    keyring.resume();
    ASSERT_TRUE(
        test::spinUntil([&] { return !QFileInfo::exists(file) && keyring.itemsFor(key) == 1; }));

    // Sign Out while the store is slow again: once it answers, the token is gone from it.
    keyring.pause();
    live.logout();
    EXPECT_FALSE(live.hasSession());
    EXPECT_FALSE(QFileInfo::exists(file));
    // The next start comes before the store has answered: it uses nothing the store holds.
    LiveSession next(SessionStore(file, SessionStore::Secrets::desktop), origin);
    ASSERT_TRUE(runAsync(next.ready()).ok());
    EXPECT_FALSE(next.hasSession());
    keyring.resume();
    EXPECT_TRUE(test::spinUntil([&] { return keyring.itemsFor(key) == 0; }));
    ASSERT_TRUE(runAsync(store.settled()).ok());
    LiveSession later(SessionStore(file, SessionStore::Secrets::desktop), origin);
    ASSERT_TRUE(runAsync(later.ready()).ok());
    EXPECT_FALSE(later.hasSession());
    EXPECT_LT(loop.longestGap(), 1500) << "the interface thread waited for the secret store";
}

// A keyring that has no place for the token (no default keyring, and the user declines to
// create one) is asked once per sign-in: the token lives in the private file meanwhile, and
// starting again asks nothing.
TEST(KeyringSessionStoreTest, ADeclinedKeyringIsAskedOncePerSignIn) {
    qDBusRegisterMetaType<QMap<QString, QString>>();
    PrivateKeyring keyring;
    if (const QString problem = keyring.start(false); !problem.isEmpty())
        GTEST_SKIP() << "no private keyring for this test: " << problem.toStdString();
    standin::ServiceStandIn standIn;
    ASSERT_TRUE(standIn.start()) << standIn.errorString().toStdString();
    standin::StandInCertificate::shared().trustInThisProcess();
    standIn.part<standin::StandInAccounts>().addUser(
        {QStringLiteral("ada"), QStringLiteral("pw"), QStringLiteral("Ada"), {}, {}, {}, false});
    const ServiceOrigin origin = ServiceOrigin::parse(standIn.hostAndPort());
    const QString file = test::TestHome::path() + QStringLiteral("/declined/quorb/session");
    const auto store = [&] { return SessionStore(file, SessionStore::Secrets::desktop); };

    LiveSession live(store(), origin);
    ASSERT_TRUE(runAsync(live.ready()).ok());
    ASSERT_TRUE(runAsync(live.login(QStringLiteral("ada"), QStringLiteral("pw"))).ok());
    ASSERT_TRUE(live.hasSession());
    // The keyring declines, and the file takes the token.
    ASSERT_TRUE(test::spinUntil([&] { return QFileInfo::exists(file); }));
    EXPECT_EQ(keyring.prompter.prompts, 1);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode_t(0600));

    // Two more starts: signed in from the file, and not one more prompt.
    for (int start = 0; start < 2; ++start) {
        const SessionStore again = store();
        LiveSession next(again, origin);
        ASSERT_TRUE(runAsync(next.ready()).ok());
        EXPECT_TRUE(next.hasSession());
        ASSERT_TRUE(runAsync(again.settled()).ok());
    }
    EXPECT_EQ(keyring.prompter.prompts, 1);

    // The next sign-in asks again, once.
    live.logout();
    EXPECT_FALSE(QFileInfo::exists(file));
    ASSERT_TRUE(runAsync(live.login(QStringLiteral("ada"), QStringLiteral("pw"))).ok());
    EXPECT_TRUE(live.hasSession());
    ASSERT_TRUE(test::spinUntil([&] { return QFileInfo::exists(file); }));
    EXPECT_EQ(keyring.prompter.prompts, 2);
}

#include "KeyringSessionStoreTest.moc"
