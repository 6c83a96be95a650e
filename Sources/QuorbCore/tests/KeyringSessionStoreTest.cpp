#include "PrivateBus.h"
#include "SessionStore.h"
#include "TestHome.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/prctl.h>

using namespace quorb;

namespace {

// A gnome-keyring-daemon, started and unlocked, on a D-Bus bus of this test's own, so nothing
// else running on the machine's buses can take part.
class PrivateKeyring {
public:
    // Empty when it runs; otherwise why it could not start.
    QString start() {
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

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        m_keyring.setProcessEnvironment(environment);
        m_keyring.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_keyring.start(keyringDaemon, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                        QStringLiteral("--components=secrets")});
        if (!m_keyring.waitForStarted(5000))
            return QStringLiteral("gnome-keyring-daemon did not start");
        m_keyring.write("test-keyring-password");
        m_keyring.waitForBytesWritten(5000);
        m_keyring.closeWriteChannel();

        QDBusConnection bus =
            QDBusConnection::connectToBus(address, QStringLiteral("keyring-test"));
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

    ~PrivateKeyring() {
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

} // namespace

TEST(KeyringSessionStoreTest, TheTokenLivesInTheSecretStoreAndNotInTheFile) {
    qDBusRegisterMetaType<QMap<QString, QString>>();
    PrivateKeyring keyring;
    if (const QString problem = keyring.start(); !problem.isEmpty())
        GTEST_SKIP() << "no private keyring for this test: " << problem.toStdString();

    const QString file = test::TestHome::path() + QStringLiteral("/keyring-test/quorb/session");
    const SessionStore store(file, SessionStore::Secrets::desktop);
    ASSERT_EQ(store.load(), std::nullopt);

    store.save(QStringLiteral("secret-token-1"));
    EXPECT_FALSE(QFileInfo::exists(file)) << "the token was written in the clear";
    EXPECT_EQ(keyring.itemsFor(QStringLiteral("session")), 1);
    EXPECT_EQ(SessionStore(file, SessionStore::Secrets::desktop).load(),
              QStringLiteral("secret-token-1"));

    // A token left in the file (written while no store answered) is newer: it moves over.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile plain(file);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("from-the-file\n");
    plain.close();
    EXPECT_EQ(store.load(), QStringLiteral("from-the-file"));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(store.load(), QStringLiteral("from-the-file"));
    EXPECT_EQ(keyring.itemsFor(QStringLiteral("session")), 1);

    store.clear();
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_EQ(keyring.itemsFor(QStringLiteral("session")), 0);
}
