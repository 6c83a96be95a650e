#include "SingleInstance.h"

#include "RuntimeFolder.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>
#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcorosignal.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
    return RuntimeFolder::product() + QLatin1Char('/') + serviceName + QStringLiteral(".lock");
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

namespace {

QString reason(int error) {
    return qt_error_string(error);
}

bool isLink(int folder, const QByteArray& name) {
    struct stat entry {};
    return ::fstatat(folder, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(entry.st_mode);
}

// Opens the private folder `path`, making it (mode 0700) when it is missing: -1 with `why` set
// unless it is a real folder that this user owns. Only then is its mode narrowed, through the
// descriptor, so that no link or other user's folder is ever changed.
int openPrivateFolder(const QString& path, QString& why) {
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        why = QStringLiteral("cannot make its folder %1: %2").arg(path, reason(errno));
        return -1;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        why = isLink(AT_FDCWD, name)
                  ? QStringLiteral("its folder %1 is a symbolic link").arg(path)
                  : QStringLiteral("cannot open its folder %1: %2").arg(path, reason(errno));
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        why = QStringLiteral("cannot open its folder %1: %2").arg(path, reason(errno));
    else if (info.st_uid != ::geteuid())
        why = QStringLiteral("its folder %1 belongs to another user").arg(path);
    else if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
        why = QStringLiteral("cannot make its folder %1 private: %2").arg(path, reason(errno));
    else
        return fd;
    ::close(fd);
    return -1;
}

} // namespace

SingleInstance::Lock SingleInstance::lock() {
    if (m_lockFd >= 0)
        return Lock::taken;
    m_lockError.clear();
    const QFileInfo info(m_lockFile);
    const QString folderPath = info.absolutePath();
    // Outside the runtime folder (the cache folder's parents) the user's own folders are made
    // as usual; the runtime folder itself is the session's and is never made here, nor used
    // when it is another user's (root's start under `sudo -E` would leave a folder the user
    // cannot use).
    if (RuntimeFolder::holds(m_lockFile)) {
        if (const auto problem = RuntimeFolder::problem()) {
            m_lockError = m_lockFile + QStringLiteral(": ") + *problem;
            return Lock::failed;
        }
    } else {
        QDir().mkpath(QFileInfo(folderPath).absolutePath());
    }
    QString why;
    const int folder = openPrivateFolder(folderPath, why);
    if (folder < 0) {
        m_lockError = m_lockFile + QStringLiteral(": ") + why;
        return Lock::failed;
    }
    // Close-on-exec: a child (the relaunch helper) must not keep the lock after this process.
    // Non-blocking: a FIFO planted at the name must not hold the start.
    const QByteArray name = QFile::encodeName(info.fileName());
    const int fd = ::openat(folder, name.constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    const int openError = errno;
    const bool link = fd < 0 && isLink(folder, name);
    ::close(folder);
    if (fd < 0) {
        m_lockError = m_lockFile + QStringLiteral(": ") +
                      (link ? QStringLiteral("it is a symbolic link") : reason(openError));
        return Lock::failed;
    }
    struct stat file {};
    if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
        ::close(fd);
        m_lockError = m_lockFile + QStringLiteral(": it is not a regular file");
        return Lock::failed;
    }
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Lock::held;
        m_lockError = m_lockFile + QStringLiteral(": ") + reason(error);
        return Lock::failed;
    }
    m_lockFd = fd;
    return Lock::taken;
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
        if (startingMs <= 0)
            co_return false;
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
