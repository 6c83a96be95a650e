#include "SingleInstance.h"

#include "Paths.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>
#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcorosignal.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quorb {

namespace {

const QString applicationInterface = QStringLiteral("org.freedesktop.Application");

// Answers the desktop's standard activation call on behalf of the instance.
class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit ApplicationAdaptor(SingleInstance* instance)
        : QDBusAbstractAdaptor(instance)
        , m_instance(instance) {}

public Q_SLOTS:
    void Activate(const QVariantMap& platformData) {
        Q_UNUSED(platformData);
        Q_EMIT m_instance->activated();
    }

private:
    SingleInstance* m_instance;
};

} // namespace

QString SingleInstance::objectPath(const QString& serviceName) {
    QString path = QLatin1Char('/') + serviceName;
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    path.replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}

QString SingleInstance::lockFile(const QString& serviceName) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Not QStandardPaths::RuntimeLocation: without the variable it falls back to /tmp.
    const QString folder = runtime.isEmpty()
                               ? Paths::caches()
                               : runtime + QLatin1Char('/') + QLatin1String(Paths::productFolder);
    return folder + QLatin1Char('/') + serviceName + QStringLiteral(".lock");
}

SingleInstance::SingleInstance(QString serviceName, std::optional<QDBusConnection> bus,
                               QString lockFile, QObject* parent)
    : QObject(parent)
    , m_serviceName(std::move(serviceName))
    , m_bus(std::move(bus))
    , m_lockFile(lockFile.isEmpty() ? SingleInstance::lockFile(m_serviceName)
                                    : std::move(lockFile)) {}

SingleInstance::~SingleInstance() {
    if (m_listening) {
        bus().unregisterObject(objectPath(m_serviceName));
        bus().unregisterService(m_serviceName);
    }
    // The lock goes last, with the name already given up.
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QDBusConnection& SingleInstance::bus() {
    if (!m_bus)
        m_bus = QDBusConnection::sessionBus();
    return *m_bus;
}

bool SingleInstance::lock() {
    if (m_lockFd >= 0)
        return true;
    Paths::ensurePrivateFolder(QFileInfo(m_lockFile).absolutePath());
    // Close-on-exec: a child (the relaunch helper) must not keep the lock after this process.
    const int fd = ::open(QFile::encodeName(m_lockFile).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        qWarning("quorb: cannot open %s (%s); another instance is not ruled out",
                 qPrintable(m_lockFile), qPrintable(qt_error_string(errno)));
        return true;
    }
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        ::close(fd);
        return false;
    }
    m_lockFd = fd;
    return true;
}

bool SingleInstance::listen() {
    if (m_listening)
        return true;
    if (!bus().isConnected() || !bus().interface())
        return false;
    // The object answers before the name is public, so no early request goes unanswered.
    if (!findChild<ApplicationAdaptor*>())
        new ApplicationAdaptor(this);
    const QString path = objectPath(m_serviceName);
    if (!bus().registerObject(path, this, QDBusConnection::ExportAdaptors))
        return false;
    // Queued: an instance that is going away may hold the name a moment longer than its lock.
    const auto reply =
        bus().interface()->registerService(m_serviceName, QDBusConnectionInterface::QueueService,
                                           QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() == QDBusConnectionInterface::ServiceNotRegistered) {
        bus().unregisterObject(path);
        return false;
    }
    m_listening = true;
    return true;
}

QCoro::Task<bool> SingleInstance::handOver(int timeoutMs, int startingMs) {
    if (!bus().isConnected() || !bus().interface())
        co_return false;
    // The running instance takes the name once it is ready; it may be starting just now.
    QDBusServiceWatcher watcher(m_serviceName, bus(), QDBusServiceWatcher::WatchForRegistration);
    if (!bus().interface()->isServiceRegistered(m_serviceName).value()) {
        const auto registered = co_await qCoro(&watcher, &QDBusServiceWatcher::serviceRegistered,
                                               std::chrono::milliseconds(startingMs));
        if (!registered)
            co_return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        m_serviceName, objectPath(m_serviceName), applicationInterface, QStringLiteral("Activate"));
    call << QVariantMap{};
    const QDBusMessage reply = co_await bus().asyncCall(call, timeoutMs);
    co_return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace quorb

#include "SingleInstance.moc"
