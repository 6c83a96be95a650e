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
#include <QDBusReply>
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

// The desktop's prompter as gnome-keyring reaches it, where the user says no: it is asked to
// begin, shows its prompt (counted), and answers "no" as the desktop's prompter does when the
// user cancels.
class RefusingPrompter : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.keyring.internal.Prompter")
public:
    int prompts = 0;

public Q_SLOTS:
    void BeginPrompting(const QDBusObjectPath& callback) {
        answerLater(callback, QStringLiteral("PromptReady"), QString());
    }
    void PerformPrompt(const QDBusObjectPath& callback, const QString& type,
                       const QVariantMap& properties, const QString& exchange) {
        Q_UNUSED(type);
        Q_UNUSED(properties);
        Q_UNUSED(exchange);
        ++prompts;
        answerLater(callback, QStringLiteral("PromptReady"), QStringLiteral("no"));
    }
    void StopPrompting(const QDBusObjectPath& callback) {
        answerLater(callback, QStringLiteral("PromptDone"), QString());
    }

private:
    // The answer goes to the caller's callback object once this call has returned.
    void answerLater(const QDBusObjectPath& callback, const QString& member, const QString& reply) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            message().service(), callback.path(),
            QStringLiteral("org.gnome.keyring.internal.Prompter.Callback"), member);
        if (member == QLatin1String("PromptReady"))
            // The key exchange's public half: a valid one (2, the group's generator) serves,
            // as no secret is ever sent back.
            call << reply << QVariant::fromValue(QVariantMap())
                 << QStringLiteral("[sx-aes-1]\npublic=Ag==\n");
        QDBusConnection bus = connection();
        QTimer::singleShot(0, this, [bus, call]() mutable { bus.call(call, QDBus::NoBlock); });
    }
};

// The D-Bus bus every keyring test of this process uses, started once and named in the
// environment, where the secret store's helper programs find it. Each test starts a keyring daemon
// of its own on it and stops it again (PrivateKeyring below), so that no test finds another's.
class KeyringBus {
public:
    static const KeyringBus& shared() {
        static const KeyringBus bus;
        return bus;
    }

    QString problem; // empty when the bus runs
    QString address;
    // The bus starts a service whose file is put here when it is first called.
    QString services() const { return m_dir.filePath(QStringLiteral("services")); }

private:
    KeyringBus() {
        const QString dbusDaemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (dbusDaemon.isEmpty() || !m_dir.isValid()) {
            problem = QStringLiteral("dbus-daemon is not installed");
            return;
        }
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        if (!QDir().mkpath(services()) ||
            !test::PrivateBus::writeConfig(config, m_dir.path(), services())) {
            problem = QStringLiteral("cannot write the bus configuration");
            return;
        }
        // Ends with the test process, not before (see above).
        daemon = new QProcess;
        daemon->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        daemon->start(dbusDaemon,
                      {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
        QByteArray line;
        while (daemon->waitForStarted(5000) && !line.contains('\n') &&
               daemon->waitForReadyRead(5000))
            line += daemon->readAllStandardOutput();
        address = QString::fromUtf8(line).trimmed();
        if (address.isEmpty()) {
            problem = QStringLiteral("dbus-daemon gave no address");
            return;
        }
        // Everything in this process that talks to the session bus from now on uses this one.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_SESSION_VERSION",
                                 "GNOME_KEYRING_CONTROL"})
            qunsetenv(name);
    }

    QTemporaryDir m_dir;
    QProcess* daemon = nullptr; // never deleted: it runs as long as the test process
};

// Ends a store the test started: asked first, then made to.
void endProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(5000);
}

// Waits until no store holds the Secret Service's name on `bus`.
bool storeGone(QDBusConnection bus) {
    return !bus.isConnected() || test::spinUntil([&] {
        return !bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
    });
}

// What the stores of these tests share: a connection of their own to the keyring bus, by name,
// and long time-outs (a loaded machine's store answers late: tests see its answer, not the
// time-out, unless they ask for one), given back when the store goes.
class TestStore {
protected:
    TestStore() {
        SecretStore::setAnswerTimeout(60000);
        SecretStore::setPromptTimeout(60000);
    }
    ~TestStore() {
        SecretStore::setAnswerTimeout(m_answerTimeout);
        SecretStore::setPromptTimeout(m_promptTimeout);
    }

    const QString m_name = QStringLiteral("keyring-test-%1").arg(++instances);

private:
    static inline int instances = 0;
    const int m_answerTimeout = SecretStore::answerTimeout();
    const int m_promptTimeout = SecretStore::promptTimeout();
};

// A gnome-keyring-daemon of the test's own on the process's keyring bus, in one of the states a
// desktop's store can be in, and the desktop's prompter or none.
class PrivateKeyring : public TestStore {
public:
    enum class State {
        notStarted, // no store on the bus at all
        noKeyring,  // a store with no keyring: keeping an item needs a prompt to make one
        unlocked    // a store with an unlocked keyring
    };
    enum class Prompter { none, refusing };

    RefusingPrompter prompter;

    ~PrivateKeyring() { stop(); }

    // Empty when it is in that state; otherwise why it could not be put there. With
    // `sameKeyrings` the store finds the keyrings of its last start (unlocked with its password).
    QString start(State state, Prompter withPrompter = Prompter::none, bool sameKeyrings = false) {
        const KeyringBus& keyringBus = KeyringBus::shared();
        if (!keyringBus.problem.isEmpty())
            return keyringBus.problem;
        qDBusRegisterMetaType<QMap<QString, QString>>();
        if (!m_connected) {
            m_connected = true;
            QDBusConnection::connectToBus(keyringBus.address, m_name);
        }
        QDBusConnection bus(m_name);
        if (!bus.isConnected())
            return QStringLiteral("cannot connect to the keyring bus");
        if (withPrompter == Prompter::refusing && !m_prompting) {
            if (!bus.registerObject(QStringLiteral("/org/gnome/keyring/Prompter"), &prompter,
                                    QDBusConnection::ExportAllSlots) ||
                !bus.registerService(QStringLiteral("org.gnome.keyring.SystemPrompter")))
                return QStringLiteral("cannot serve the prompter");
            m_prompting = true;
        }
        if (state == State::notStarted)
            return {};

        const QString keyringDaemon =
            QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (keyringDaemon.isEmpty())
            return QStringLiteral("gnome-keyring-daemon is not installed");
        if (!sameKeyrings || m_starts == 0)
            ++m_keyrings;
        const QString run = m_dir.filePath(QStringLiteral("run-%1").arg(++m_starts));
        QDir().mkpath(run);
        QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyringBus.address);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
        // Keyrings of its own: none at all unless it unlocks (and so makes) one.
        environment.insert(QStringLiteral("XDG_DATA_HOME"),
                           m_dir.filePath(QStringLiteral("data-%1").arg(m_keyrings)));
        m_keyring.setProcessEnvironment(environment);
        m_keyring.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        QStringList arguments{QStringLiteral("--foreground"),
                              QStringLiteral("--components=secrets")};
        if (state == State::unlocked)
            arguments << QStringLiteral("--unlock");
        m_keyring.start(keyringDaemon, arguments);
        if (!m_keyring.waitForStarted(5000))
            return QStringLiteral("gnome-keyring-daemon did not start");
        if (state == State::unlocked)
            m_keyring.write("test-keyring-password");
        m_keyring.waitForBytesWritten(5000);
        m_keyring.closeWriteChannel();

        const bool up = test::spinUntil(
            [&] {
                return m_keyring.state() == QProcess::NotRunning ||
                       bus.interface()->isServiceRegistered(
                           QStringLiteral("org.freedesktop.secrets"));
            },
            std::chrono::seconds(30));
        if (up && m_keyring.state() != QProcess::NotRunning)
            return {};
        return QStringLiteral("gnome-keyring-daemon did not take the Secret Service name: ") +
               QString::fromLocal8Bit(m_keyring.readAllStandardError());
    }

    // The store goes and comes back in `state`, as a keyring daemon restarted at login does.
    QString restart(State state, bool sameKeyrings = false) {
        stopDaemon();
        return start(state, Prompter::none, sameKeyrings);
    }

    // Locks the default keyring, as the desktop does after a while or at suspend.
    bool lock() const {
        QDBusConnection bus(m_name);
        QDBusMessage alias = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
        alias << QStringLiteral("default");
        const QDBusMessage found = bus.call(alias, QDBus::Block, 5000);
        if (found.type() != QDBusMessage::ReplyMessage || found.arguments().isEmpty())
            return false;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
        call << QVariant::fromValue(
            QList<QDBusObjectPath>{qdbus_cast<QDBusObjectPath>(found.arguments().first())});
        return bus.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    }

    // How many items the daemon holds for this key (asked over D-Bus, not through our code).
    int itemsFor(const QString& key) const {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
        call << QVariant::fromValue(QMap<QString, QString>{{QStringLiteral("user"), key}});
        const QDBusMessage reply = QDBusConnection(m_name).call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
            return -1;
        int count = 0;
        for (const QVariant& list : reply.arguments())
            count += int(qdbus_cast<QList<QDBusObjectPath>>(list).size());
        return count;
    }

    // The store stops answering (its calls wait on the bus) until `resume()`.
    void pause() { signal(SIGSTOP); }
    void resume() { signal(SIGCONT); }

private:
    void signal(int number) {
        if (const qint64 pid = m_keyring.processId(); pid > 0)
            ::kill(pid_t(pid), number);
    }

    void stopDaemon() {
        resume();
        endProcess(m_keyring);
        storeGone(QDBusConnection(m_name));
    }

    void stop() {
        stopDaemon();
        QDBusConnection bus(m_name);
        if (m_prompting) {
            bus.unregisterService(QStringLiteral("org.gnome.keyring.SystemPrompter"));
            bus.unregisterObject(QStringLiteral("/org/gnome/keyring/Prompter"));
        }
        if (m_connected)
            QDBusConnection::disconnectFromBus(m_name);
    }

    QTemporaryDir m_dir;
    QProcess m_keyring;
    bool m_connected = false;
    bool m_prompting = false;
    int m_starts = 0;
    int m_keyrings = 0;
};

// The other desktops' kind of store (a password manager's, a wallet's): SecretProvider.py, a
// small Secret Service of the tests' own on the process's keyring bus, whose default collection
// only a prompt opens. Started by the test, or by the bus when the first call needs it.
class OtherStore : public TestStore {
public:
    // As SecretProvider.py has them.
    enum class Mode {
        refusing,      // "refuse": the prompt to open a locked collection is dismissed
        failing,       // "fail": every write fails at once
        forgetting,    // "forget": every write is answered as done, and nothing is kept
        dismissString, // "dismiss-string": the prompt to store is dismissed, with "" for a result
        dismissPath,   // "dismiss-path": the same, with "/" for a result
        never          // "never": the prompt to store never completes
    };
    enum class Start { now, onDemand };

    ~OtherStore() { stop(); }

    // Empty when it runs (or waits to be started); otherwise why it could not.
    QString start(Mode mode, Start how) {
        const KeyringBus& keyringBus = KeyringBus::shared();
        if (!keyringBus.problem.isEmpty())
            return keyringBus.problem;
        const QString python = QStringLiteral("/usr/bin/python3");
        const QString script = QStringLiteral(QUORB_SOURCE_DIR) +
                               QStringLiteral("/Sources/QuorbCore/tests/SecretProvider.py");
        if (!QFileInfo(python).isExecutable())
            return QStringLiteral("python3 is not installed");
        QProcess probe;
        probe.start(python,
                    {QStringLiteral("-c"), QStringLiteral("import dbus, gi.repository.GLib")});
        if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
            return QStringLiteral("python3-dbus or python3-gi is not installed");
        m_bus = QDBusConnection::connectToBus(keyringBus.address, m_name);
        if (!m_bus.isConnected())
            return QStringLiteral("cannot connect to the keyring bus");
        const QStringList arguments{script, modeName(mode),
                                    m_dir.filePath(QStringLiteral("calls"))};
        if (how == Start::onDemand) {
            m_serviceFile =
                keyringBus.services() + QStringLiteral("/org.freedesktop.secrets.service");
            QFile file(m_serviceFile);
            if (!file.open(QIODevice::WriteOnly))
                return QStringLiteral("cannot write the service file");
            file.write("[D-BUS Service]\nName=org.freedesktop.secrets\nExec=" +
                       (QStringList{python} + arguments).join(u' ').toUtf8() + '\n');
            file.close();
            return reloadBus() ? QString() : QStringLiteral("the bus did not read its services");
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyringBus.address);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(python, arguments);
        if (!m_process.waitForStarted(10000))
            return QStringLiteral("the store did not start");
        if (!test::spinUntil([&] { return m_process.state() == QProcess::NotRunning || running(); },
                             std::chrono::seconds(30)) ||
            !running())
            return QStringLiteral("the store did not take the Secret Service's name");
        return {};
    }

    bool running() const {
        return m_bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
    }

    // How many times the store was offered the token ("store") or asked the user ("prompt").
    int calls(const QByteArray& what) const {
        QFile file(m_dir.filePath(QStringLiteral("calls")));
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return int(file.readAll().split('\n').count(what));
    }

private:
    static QString modeName(Mode mode) {
        switch (mode) {
        case Mode::refusing:
            return QStringLiteral("refuse");
        case Mode::failing:
            return QStringLiteral("fail");
        case Mode::forgetting:
            return QStringLiteral("forget");
        case Mode::dismissString:
            return QStringLiteral("dismiss-string");
        case Mode::dismissPath:
            return QStringLiteral("dismiss-path");
        case Mode::never:
            return QStringLiteral("never");
        }
        return {};
    }

    bool reloadBus() {
        const QDBusMessage reply = m_bus.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReloadConfig")));
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    void stop() {
        if (!m_serviceFile.isEmpty()) {
            QFile::remove(m_serviceFile);
            reloadBus();
        }
        if (m_bus.isConnected()) {
            // A store the bus started is no child of the test's: it goes by its process id.
            const QDBusReply<uint> pid =
                m_bus.interface()->servicePid(QStringLiteral("org.freedesktop.secrets"));
            if (pid.isValid() && m_process.state() == QProcess::NotRunning)
                ::kill(pid_t(pid.value()), SIGTERM);
        }
        endProcess(m_process);
        storeGone(m_bus);
        QDBusConnection::disconnectFromBus(m_name);
    }

    QTemporaryDir m_dir;
    QDBusConnection m_bus{QString()};
    QProcess m_process;
    QString m_serviceFile;
};

const ServiceOrigin service = ServiceOrigin::builtIn();

// The stored token of `origin`, read to the end.
std::optional<QString> loadedToken(const SessionStore& store,
                                   const ServiceOrigin& origin = service) {
    return runAsync(store.load(origin)).value.value_or(std::nullopt);
}

// The service has accepted `token` (as the account check after a sign-in or at a start does), and
// the secret store has had its say.
void acceptAndSettle(const SessionStore& store, const QString& token,
                     const ServiceOrigin& origin = service) {
    store.accepted(token, origin);
    ASSERT_TRUE(runAsync(store.settled()).ok());
}

// The service stand-in, with the user "ada" (password "pw").
class SignInService {
public:
    SignInService() {
        started = m_standIn.start();
        standin::StandInCertificate::shared().trustInThisProcess();
        m_standIn.part<standin::StandInAccounts>().addUser({QStringLiteral("ada"),
                                                            QStringLiteral("pw"),
                                                            QStringLiteral("Ada"),
                                                            {},
                                                            {},
                                                            {},
                                                            false});
    }

    bool started = false;
    QString problem() const { return m_standIn.errorString(); }
    ServiceOrigin origin() const { return ServiceOrigin::parse(m_standIn.hostAndPort()); }

private:
    standin::ServiceStandIn m_standIn;
};

// A sign-in as the sign-in screen and the application model make it: the user's name and
// password, then the account check. Whether it signed in; the secret store has had its say.
bool signIn(LiveSession& live, const SessionStore& store) {
    const bool signedIn = runAsync(live.login(QStringLiteral("ada"), QStringLiteral("pw"))).ok() &&
                          runAsync(live.account()).ok();
    return runAsync(store.settled()).ok() && signedIn;
}

// One start of the application as far as the token goes, as the application model starts: the
// session reads the stored token and, holding one, checks the account (signing out when the
// service no longer accepts it). Whether it ended signed in; the secret store has had its say.
bool startsSignedIn(const QString& file, const ServiceOrigin& origin) {
    const SessionStore store(file, SessionStore::Secrets::desktop);
    LiveSession live(store, origin);
    bool signedIn = false;
    if (runAsync(live.ready()).ok() && live.hasSession()) {
        const auto account = runAsync(live.account());
        signedIn = account.ok();
        if (isNotSignedIn(account.error))
            live.logout();
    }
    return runAsync(store.settled()).ok() && signedIn;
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
    PrivateKeyring keyring;
    if (const QString problem = keyring.start(PrivateKeyring::State::unlocked); !problem.isEmpty())
        GTEST_SKIP() << "no private keyring for this test: " << problem.toStdString();

    const QString file = test::TestHome::path() + QStringLiteral("/keyring-test/quorb/session");
    const SessionStore store(file, SessionStore::Secrets::desktop);
    ASSERT_EQ(loadedToken(store), std::optional<QString>());

    // The file keeps a new token until the service has accepted it and the keyring holds it.
    store.save(QStringLiteral("secret-token-1"), service);
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(keyring.itemsFor(QStringLiteral("session")), 0);
    acceptAndSettle(store, QStringLiteral("secret-token-1"));
    EXPECT_FALSE(QFileInfo::exists(file)) << "the token was left in the clear";
    EXPECT_EQ(keyring.itemsFor(QStringLiteral("session")), 1);
    EXPECT_EQ(loadedToken(SessionStore(file, SessionStore::Secrets::desktop)),
              QStringLiteral("secret-token-1"));

    // A token left in the file (written while no store took it) is newer: it moves over once
    // accepted.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile plain(file);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("from-the-file\n");
    plain.close();
    EXPECT_EQ(loadedToken(store), QStringLiteral("from-the-file"));
    acceptAndSettle(store, QStringLiteral("from-the-file"));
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
    acceptAndSettle(store, QStringLiteral("secret-token-2"));
    ASSERT_EQ(keyring.itemsFor(QStringLiteral("session")), 1);
    const ServiceOrigin other = ServiceOrigin::parse(QStringLiteral("127.0.0.1:8443"));
    EXPECT_EQ(SessionStore::secretKey(other), QStringLiteral("session@127.0.0.1:8443"));
    EXPECT_EQ(loadedToken(store, other), std::optional<QString>());
    store.save(QStringLiteral("other-token"), other);
    acceptAndSettle(store, QStringLiteral("other-token"), other);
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

// A keyring that does not answer (its unlock prompt open, or stuck) holds up neither the interface
// nor later keyring calls, and loses nothing: the file keeps the token, and a later start moves it.
TEST(KeyringSessionStoreTest, ASlowSecretStoreHoldsUpNothingAndKeepsNoTokenAfterSignOut) {
    PrivateKeyring keyring;
    if (const QString problem = keyring.start(PrivateKeyring::State::unlocked); !problem.isEmpty())
        GTEST_SKIP() << "no private keyring for this test: " << problem.toStdString();
    // While the store is stopped, its calls are given up soon; while it runs, they take the time
    // a loaded machine needs to start the helper.
    const auto pause = [&] {
        keyring.pause();
        SecretStore::setAnswerTimeout(400);
    };
    const auto resume = [&] {
        keyring.resume();
        SecretStore::setAnswerTimeout(60000);
    };
    SignInService standIn;
    ASSERT_TRUE(standIn.started) << standIn.problem().toStdString();
    const ServiceOrigin origin = standIn.origin();
    const QString file = test::TestHome::path() + QStringLiteral("/slow-keyring/quorb/session");
    const SessionStore store(file, SessionStore::Secrets::desktop);
    const QString key = SessionStore::secretKey(origin);

    // A start and a sign-in while the store does not answer.
    pause();
    LoopWatch loop;
    LiveSession live(store, origin);
    ASSERT_TRUE(runAsync(live.ready()).ok());
    EXPECT_FALSE(live.hasSession());
    ASSERT_TRUE(signIn(live, store));
    EXPECT_TRUE(live.hasSession());
    EXPECT_LT(loop.longestGap(), 1500) << "the interface thread waited for the secret store";
    // Its calls were given up; the token is kept in the private file meanwhile.
    EXPECT_TRUE(QFileInfo::exists(file));

    // The store answers again: the next start offers it the token, and the file goes.
    resume();
    EXPECT_TRUE(startsSignedIn(file, origin));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(keyring.itemsFor(key), 1);

    // Sign Out while the store is slow again.
    pause();
    live.logout();
    EXPECT_FALSE(live.hasSession());
    EXPECT_FALSE(QFileInfo::exists(file));
    ASSERT_TRUE(runAsync(store.settled()).ok());
    // The next start comes before the store has answered: it uses nothing the store holds.
    EXPECT_FALSE(startsSignedIn(file, origin));
    // Once the store answers, a start removes what it holds, and still signs nobody in.
    resume();
    EXPECT_FALSE(startsSignedIn(file, origin));
    EXPECT_EQ(keyring.itemsFor(key), 0);
    EXPECT_FALSE(startsSignedIn(file, origin));
    EXPECT_LT(loop.longestGap(), 1500) << "the interface thread waited for the secret store";
}

// A keyring that has no place for the token (no default keyring, and the user declines to
// create one) is asked once per sign-in: the token lives in the private file meanwhile, and
// starting again asks nothing.
TEST(KeyringSessionStoreTest, ADeclinedKeyringIsAskedOncePerSignIn) {
    PrivateKeyring keyring;
    if (const QString problem =
            keyring.start(PrivateKeyring::State::noKeyring, PrivateKeyring::Prompter::refusing);
        !problem.isEmpty())
        GTEST_SKIP() << "no private keyring for this test: " << problem.toStdString();
    SignInService standIn;
    ASSERT_TRUE(standIn.started) << standIn.problem().toStdString();
    const ServiceOrigin origin = standIn.origin();
    const QString file = test::TestHome::path() + QStringLiteral("/declined/quorb/session");

    const SessionStore store(file, SessionStore::Secrets::desktop);
    LiveSession live(store, origin);
    ASSERT_TRUE(runAsync(live.ready()).ok());
    ASSERT_TRUE(signIn(live, store));
    // The keyring declines, and the file keeps the token.
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(keyring.prompter.prompts, 1);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode_t(0600));

    // Two more starts: signed in from the file, and not one more prompt.
    for (int start = 0; start < 2; ++start)
        EXPECT_TRUE(startsSignedIn(file, origin));
    EXPECT_EQ(keyring.prompter.prompts, 1);

    // The next sign-in asks again, once.
    live.logout();
    EXPECT_FALSE(QFileInfo::exists(file));
    ASSERT_TRUE(signIn(live, store));
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(keyring.prompter.prompts, 2);
}

// Only the user's "no" keeps the token out of the keyring until the next sign-in. A keyring that
// is not up yet (at login), or whose prompt cannot be shown, leaves the token in the private
// file only until a later start, which offers it to the keyring again.
TEST(KeyringSessionStoreTest, OnlyTheUsersRefusalKeepsTheTokenOutOfTheKeyringUntilASignIn) {
    using State = PrivateKeyring::State;
    using Prompter = PrivateKeyring::Prompter;
    const struct {
        const char* name;
        State state;
        Prompter prompter;
        bool offeredAgain;
    } cases[] = {
        {"not started", State::notStarted, Prompter::none, true},
        {"prompt unavailable", State::noKeyring, Prompter::none, true},
        {"prompt refused", State::noKeyring, Prompter::refusing, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateKeyring keyring;
        if (const QString problem = keyring.start(c.state, c.prompter); !problem.isEmpty())
            GTEST_SKIP() << "no private keyring for this test: " << problem.toStdString();
        const QString file = test::TestHome::path() +
                             QStringLiteral("/refusal-%1/quorb/session").arg(int(&c - cases));
        const SessionStore store(file, SessionStore::Secrets::desktop);
        store.signingIn();
        store.save(QStringLiteral("the-token"), service);
        acceptAndSettle(store, QStringLiteral("the-token"));
        ASSERT_TRUE(QFileInfo::exists(file)) << "the token was lost";
        EXPECT_EQ(keyring.prompter.prompts, c.prompter == Prompter::refusing ? 1 : 0);

        // Later the keyring is there and open; the next start.
        ASSERT_EQ(keyring.restart(State::unlocked), QString());
        const SessionStore next(file, SessionStore::Secrets::desktop);
        EXPECT_EQ(loadedToken(next), QStringLiteral("the-token"));
        acceptAndSettle(next, QStringLiteral("the-token"));
        EXPECT_EQ(keyring.itemsFor(QStringLiteral("session")), c.offeredAgain ? 1 : 0);
        EXPECT_EQ(QFileInfo::exists(file), !c.offeredAgain);
        EXPECT_EQ(loadedToken(SessionStore(file, SessionStore::Secrets::desktop)),
                  QStringLiteral("the-token"));
        EXPECT_EQ(keyring.prompter.prompts, c.prompter == Prompter::refusing ? 1 : 0);
    }
}

// The user's "no" to any desktop's store keeps the token out of it until the next sign-in, also
// when the bus starts that store for the very write; a store that fails, or says it stored the
// token and holds nothing, is offered the token again at the next start.
TEST(KeyringSessionStoreTest, ARefusalOfAnyStoreIsAskedAgainOnlyAtTheNextSignIn) {
    using Mode = OtherStore::Mode;
    using Start = OtherStore::Start;
    const struct {
        const char* name;
        Mode mode;
        Start start;
    } cases[] = {
        {"refused", Mode::refusing, Start::now},
        {"refused by a store started for it", Mode::refusing, Start::onDemand},
        {"failed", Mode::failing, Start::now},
        {"stored nothing", Mode::forgetting, Start::now},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OtherStore store;
        if (const QString problem = store.start(c.mode, c.start); !problem.isEmpty())
            GTEST_SKIP() << "no store for this test: " << problem.toStdString();
        const bool refusing = c.mode == Mode::refusing;
        EXPECT_EQ(store.running(), c.start == Start::now);
        const QString file = test::TestHome::path() +
                             QStringLiteral("/other-store-%1/quorb/session").arg(int(&c - cases));
        const SessionStore signingIn(file, SessionStore::Secrets::desktop);
        signingIn.signingIn();
        signingIn.save(QStringLiteral("the-token"), service);
        acceptAndSettle(signingIn, QStringLiteral("the-token"));
        ASSERT_TRUE(QFileInfo::exists(file)) << "the token was lost";
        EXPECT_TRUE(store.running());
        EXPECT_EQ(store.calls("prompt"), refusing ? 1 : 0);
        const int offered = store.calls("store");
        ASSERT_GT(offered, 0);

        // Two more starts: the token comes from the file, and only a store that did not refuse is
        // offered it again.
        for (int start = 1; start <= 2; ++start) {
            const SessionStore next(file, SessionStore::Secrets::desktop);
            EXPECT_EQ(loadedToken(next), QStringLiteral("the-token"));
            acceptAndSettle(next, QStringLiteral("the-token"));
            EXPECT_EQ(store.calls("store"), refusing ? offered : offered * (start + 1));
        }
        EXPECT_EQ(store.calls("prompt"), refusing ? 1 : 0);
        EXPECT_TRUE(QFileInfo::exists(file));

        // The next sign-in asks again, once.
        const SessionStore again(file, SessionStore::Secrets::desktop);
        again.signingIn();
        again.save(QStringLiteral("the-next-token"), service);
        acceptAndSettle(again, QStringLiteral("the-next-token"));
        EXPECT_EQ(store.calls("prompt"), refusing ? 2 : 0);
        EXPECT_EQ(loadedToken(SessionStore(file, SessionStore::Secrets::none)),
                  QStringLiteral("the-next-token"));
    }
}

// A store that asks the user before it stores an item, where the user says no: the store answers
// in one of the two shapes stores use (an empty string, which the secret store library cannot read
// and waits on for ever, or "/", which it takes for success), or the prompt never completes. Each
// is the user's refusal: the token stays in the file, every start is signed in, only a sign-in
// asks, and what follows is not held up. A token the service no longer accepts is never offered.
TEST(KeyringSessionStoreTest, AStoreThatAsksBeforeItStoresAsksOncePerSignIn) {
    using Mode = OtherStore::Mode;
    const struct {
        const char* name;
        Mode mode;
    } cases[] = {
        {"dismissed with an empty string", Mode::dismissString},
        {"dismissed with the path /", Mode::dismissPath},
        {"never answered", Mode::never},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OtherStore store;
        if (const QString problem = store.start(c.mode, OtherStore::Start::now); !problem.isEmpty())
            GTEST_SKIP() << "no store for this test: " << problem.toStdString();
        SecretStore::setPromptTimeout(3000);
        SignInService standIn;
        ASSERT_TRUE(standIn.started) << standIn.problem().toStdString();
        const ServiceOrigin origin = standIn.origin();
        const QString file =
            test::TestHome::path() + QStringLiteral("/asks-%1/quorb/session").arg(int(&c - cases));

        // A start with a token the service does not know: signed out, and the store never asked.
        SessionStore(file, SessionStore::Secrets::none).save(QStringLiteral("stale"), origin);
        EXPECT_FALSE(startsSignedIn(file, origin));
        EXPECT_EQ(store.calls("store"), 0);
        EXPECT_EQ(store.calls("prompt"), 0);

        // The sign-in: the store asks, once, and the file keeps the token.
        const SessionStore first(file, SessionStore::Secrets::desktop);
        LiveSession live(first, origin);
        ASSERT_TRUE(runAsync(live.ready()).ok());
        ASSERT_TRUE(signIn(live, first));
        EXPECT_EQ(store.calls("prompt"), 1);
        EXPECT_TRUE(QFileInfo::exists(file)) << "the token was lost";

        // Two more starts, signed in, and nothing asked.
        for (int start = 2; start <= 3; ++start) {
            SCOPED_TRACE(start);
            EXPECT_TRUE(startsSignedIn(file, origin));
        }
        EXPECT_EQ(store.calls("store"), 1);
        EXPECT_EQ(store.calls("prompt"), 1);
        EXPECT_TRUE(QFileInfo::exists(file));

        // The next sign-in asks again, once.
        live.logout();
        ASSERT_TRUE(signIn(live, first));
        EXPECT_EQ(store.calls("store"), 2);
        EXPECT_EQ(store.calls("prompt"), 2);
        EXPECT_TRUE(QFileInfo::exists(file));
        EXPECT_TRUE(startsSignedIn(file, origin));
    }
}

// A sign-out while the keyring is locked, and the user does not unlock it: the library says the
// token was removed, but the keyring still holds it. Once the keyring is open again, the next
// start removes it rather than signing in with it.
TEST(KeyringSessionStoreTest, ASignOutALockedKeyringDidNotConfirmIsNeverUndone) {
    PrivateKeyring keyring;
    if (const QString problem =
            keyring.start(PrivateKeyring::State::unlocked, PrivateKeyring::Prompter::refusing);
        !problem.isEmpty())
        GTEST_SKIP() << "no private keyring for this test: " << problem.toStdString();
    const QString file = test::TestHome::path() + QStringLiteral("/locked/quorb/session");
    const SessionStore store(file, SessionStore::Secrets::desktop);
    store.save(QStringLiteral("the-token"), service);
    acceptAndSettle(store, QStringLiteral("the-token"));
    ASSERT_EQ(keyring.itemsFor(QStringLiteral("session")), 1);

    ASSERT_TRUE(keyring.lock());
    store.clear(service);
    ASSERT_TRUE(runAsync(store.settled()).ok());
    EXPECT_EQ(keyring.itemsFor(QStringLiteral("session")), 1);

    // The next start finds the keyring open.
    ASSERT_EQ(keyring.restart(PrivateKeyring::State::unlocked, true), QString());
    ASSERT_EQ(keyring.itemsFor(QStringLiteral("session")), 1);
    const SessionStore next(file, SessionStore::Secrets::desktop);
    EXPECT_EQ(loadedToken(next), std::nullopt) << "signed in again after signing out";
    ASSERT_TRUE(runAsync(next.settled()).ok());
    EXPECT_EQ(keyring.itemsFor(QStringLiteral("session")), 0);
    EXPECT_EQ(loadedToken(SessionStore(file, SessionStore::Secrets::desktop)), std::nullopt);
}

#include "KeyringSessionStoreTest.moc"
