// quorb-secrets read|write|remove <service> <key>
//
// One call to the desktop's secret store (the Secret Service, through QtKeychain) for Quorb, which
// starts this program for every call and stops it when the call runs too long: a call that the
// store or the library in between never ends holds up nothing in Quorb, neither its later calls
// nor its quit. What goes in and comes out is in SecretsHelperProtocol.h.
//
// A prompt of the store that the user dismissed is "declined" as soon as the store says so,
// whatever the library makes of the answer (an error, a success, or a call that never ends).
//
// This program starts no process of its own: without a session bus it answers "failed" rather
// than let a bus library launch one.

#include "SecretPrompts.h"
#include "SecretsHelperProtocol.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QMap>
#include <qt6keychain/keychain.h>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace protocol = quorb::SecretsHelperProtocol;

const QString secretsName = QStringLiteral("org.freedesktop.secrets");
const QString secretsPath = QStringLiteral("/org/freedesktop/secrets");
// gnome-keyring's own name beside the Secret Service's, and where it asks the user (the desktop
// shell, or a prompter started on demand).
const QString gnomeKeyringName = QStringLiteral("org.gnome.keyring");
const QStringList prompterNames{QStringLiteral("org.gnome.keyring.SystemPrompter"),
                                QStringLiteral("org.gnome.keyring.PrivatePrompter")};
constexpr int busTimeoutMs = 2000;

void say(const QByteArray& line) {
    const QByteArray text = line + '\n';
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t n =
            ::write(STDOUT_FILENO, text.constData() + done, size_t(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

// The answer ends the program at once: the library's call may still be under way, and may never
// end.
[[noreturn]] void answer(const QByteArray& line) {
    say(line);
    ::_exit(0);
}

// The whole of standard input; false when it is longer than any secret.
bool readSecret(QByteArray& secret) {
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return false;
    secret = in.read(protocol::maxSecretBytes + 1);
    return secret.size() <= protocol::maxSecretBytes;
}

// A byte of a D-Bus address value that needs no escape.
bool plainInAddress(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
}

// Names the session bus for both bus libraries, which otherwise launch a bus of their own for a
// process that names none. False when there is none to name.
bool nameSessionBus() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return false;
    const QByteArray socket = runtime + "/bus";
    struct stat info {};
    if (::stat(socket.constData(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return false;
    QByteArray address = "unix:path=";
    for (const char c : socket) {
        if (plainInAddress(c))
            address += c;
        else
            address +=
                '%' + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
    }
    return qputenv("DBUS_SESSION_BUS_ADDRESS", address);
}

class Call : public QObject {
public:
    Call(const QString& operation, const QString& service, const QString& key,
         const QByteArray& secret)
        : m_operation(operation)
        , m_service(service)
        , m_key(key)
        , m_secret(secret)
        , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                              QStringLiteral("quorb-secrets"))) {
        auto* watcher = new QDBusServiceWatcher(this);
        watcher->setConnection(m_bus);
        watcher->setWatchMode(QDBusServiceWatcher::WatchForRegistration);
        watcher->setWatchedServices(prompterNames);
        connect(watcher, &QDBusServiceWatcher::serviceRegistered, this,
                [this] { m_prompter = true; });
        m_prompter = prompterPresent();
    }

    void start() {
        QKeychain::Job* job = nullptr;
        if (m_operation == QLatin1String(protocol::read)) {
            job = new QKeychain::ReadPasswordJob(m_service, this);
        } else if (m_operation == QLatin1String(protocol::write)) {
            auto* writing = new QKeychain::WritePasswordJob(m_service, this);
            writing->setTextData(QString::fromUtf8(m_secret));
            job = writing;
        } else {
            job = new QKeychain::DeletePasswordJob(m_service, this);
        }
        job->setKey(m_key);
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        connect(job, &QKeychain::Job::finished, this, &Call::finished);
        job->start();
    }

    // Tells each prompt begun, and ends the call on a dismissed one. On this thread only.
    void promptsChanged() {
        for (const int begun = quorb::SecretPrompts::begun(); m_told < begun; ++m_told)
            say(protocol::prompt);
        if (const QString store = quorb::SecretPrompts::dismissedBy(); !store.isEmpty())
            answer(refusal(store));
    }

private:
    void finished(QKeychain::Job* job) {
        // A dismissal noted before the library's answer decides, whatever that answer says.
        promptsChanged();
        switch (job->error()) {
        case QKeychain::NoError:
            if (auto* reading = qobject_cast<QKeychain::ReadPasswordJob*>(job))
                answer(QByteArray(protocol::ok) + ' ' + reading->textData().toUtf8().toBase64());
            // A locked keyring whose unlock was dismissed "removes" nothing and says it did.
            if (m_operation == QLatin1String(protocol::remove) && stillHeld())
                answer(protocol::failed);
            answer(protocol::ok);
        case QKeychain::EntryNotFound:
            answer(protocol::notFound);
        case QKeychain::AccessDeniedByUser:
            answer(protocol::declined);
        default:
            answer(protocol::failed);
        }
    }

    // What a prompt dismissed by `store` means: the user's "no", unless the store that asked has
    // gone, or it is gnome-keyring with no prompter to ask the user with (it then says
    // "dismissed" too).
    QByteArray refusal(const QString& store) {
        if (ownerOf(secretsName) != store)
            return protocol::failed;
        if (ownerOf(gnomeKeyringName) == store && !m_prompter && !prompterPresent())
            return protocol::failed;
        return protocol::declined;
    }

    QString ownerOf(const QString& name) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
        call << name;
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, busTimeoutMs);
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                   ? reply.arguments().first().toString()
                   : QString();
    }

    bool prompterPresent() {
        for (const QString& name : prompterNames) {
            if (!ownerOf(name).isEmpty())
                return true;
        }
        return false;
    }

    bool stillHeld() {
        qDBusRegisterMetaType<QMap<QString, QString>>();
        QDBusMessage search = QDBusMessage::createMethodCall(
            secretsName, secretsPath, QStringLiteral("org.freedesktop.Secret.Service"),
            QStringLiteral("SearchItems"));
        search << QVariant::fromValue(QMap<QString, QString>{{QStringLiteral("server"), m_service},
                                                             {QStringLiteral("user"), m_key}});
        const QDBusMessage found = m_bus.call(search, QDBus::Block, busTimeoutMs);
        if (found.type() != QDBusMessage::ReplyMessage)
            return false;
        for (const QVariant& list : found.arguments()) {
            if (!qdbus_cast<QList<QDBusObjectPath>>(list).isEmpty())
                return true;
        }
        return false;
    }

    const QString m_operation;
    const QString m_service;
    const QString m_key;
    const QByteArray m_secret;
    QDBusConnection m_bus;
    bool m_prompter = false;
    int m_told = 0;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QStringList operations{QLatin1String(protocol::read), QLatin1String(protocol::write),
                                 QLatin1String(protocol::remove)};
    if (arguments.size() != 4 || !operations.contains(arguments.at(1))) {
        std::fputs("usage: quorb-secrets read|write|remove <service> <key>\n", stderr);
        return 2;
    }
    QByteArray secret;
    if (arguments.at(1) == QLatin1String(protocol::write) && !readSecret(secret))
        answer(protocol::failed);
    if (!nameSessionBus())
        answer(protocol::failed);

    Call call(arguments.at(1), arguments.at(2), arguments.at(3), secret);
    // Noted on the bus library's thread, told and acted on here.
    const bool watching = quorb::SecretPrompts::watch([&call] {
        QMetaObject::invokeMethod(
            &call, [&call] { call.promptsChanged(); }, Qt::QueuedConnection);
    });
    if (!watching)
        answer(protocol::failed);
    call.start();
    app.exec();
    answer(protocol::failed); // not reached: every call ends with its answer
}
