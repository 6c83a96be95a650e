#include "SingleInstance.h"

#include "AwaitSignal.h"
#include "Paths.h"
#include "RuntimeFolder.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>
#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcorotimer.h>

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
        m_instance->answerActivation();
    }

private:
    SingleInstance* m_instance;
};

// How often a start waiting for an instance that has no name looks at the lock again.
constexpr int lockLookMs = 10;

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

QString SingleInstance::quittingError(const QString& serviceName) {
    return serviceName + QStringLiteral(".Error.Quitting");
}

SingleInstance::SingleInstance(QString serviceName, std::optional<QDBusConnection> bus,
                               QString lockFile, QObject* parent)
    : QObject(parent)
    , m_serviceName(std::move(serviceName))
    , m_bus(std::move(bus))
    , m_lockFile(lockFile.isEmpty() ? SingleInstance::lockFile(m_serviceName)
                                    : std::move(lockFile)) {}

SingleInstance::~SingleInstance() {
    stopListening();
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

} // namespace

SingleInstance::Lock SingleInstance::lock() {
    if (m_lockFd >= 0)
        return Lock::taken;
    m_lockError.clear();
    const QFileInfo info(m_lockFile);
    const QString folderPath = info.absolutePath();
    // The runtime folder is the session's: it is never made here (it exists when it has no
    // problem), nor used when it is another user's (root's start under `sudo -E` would leave a
    // folder the user cannot use). Outside it (the cache folder's parents) the user's own
    // folders are made as usual.
    if (RuntimeFolder::holds(m_lockFile)) {
        if (const auto problem = RuntimeFolder::problem()) {
            m_lockError = m_lockFile + QStringLiteral(": ") + *problem;
            return Lock::failed;
        }
    }
    // Made 0700 and used only when it is a real folder of this user's own, never through a link;
    // only then is its mode narrowed, through the descriptor.
    QString why;
    const int folder = Paths::openPrivateFolder(folderPath, why);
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

bool SingleInstance::listen(std::function<bool()> leaving) {
    if (m_listening)
        return true;
    if (!bus().isConnected() || !bus().interface())
        return false;
    m_leaving = std::move(leaving);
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

void SingleInstance::answerActivation() {
    // A window shown now would close with the rest: the start that asked is told to wait for
    // this instance's end instead.
    if (!answering()) {
        if (calledFromDBus())
            sendErrorReply(quittingError(m_serviceName), QStringLiteral("quorb is quitting"));
        return;
    }
    Q_EMIT activated();
}

void SingleInstance::stopListening() {
    if (!m_listening)
        return;
    m_listening = false;
    bus().unregisterService(m_serviceName);
    bus().unregisterObject(objectPath(m_serviceName));
}

QCoro::Task<SingleInstance::HandOver> SingleInstance::handOver(int answerMs, int waitMs) {
    const bool onBus = bus().isConnected() && bus().interface();
    const qint64 waitLimit = onBus ? waitMs : std::min(waitMs, busLessWaitMs);
    QElapsedTimer clock;
    clock.start();
    // Sync calls to the bus's own service: it answers at once, and nothing else runs meanwhile.
    const auto owner = [this, onBus] {
        if (!onBus)
            return QString();
        const auto reply = bus().interface()->serviceOwner(m_serviceName);
        return reply.isValid() ? reply.value() : QString();
    };
    std::optional<QDBusServiceWatcher> watcher;
    if (onBus)
        watcher.emplace(m_serviceName, bus(), QDBusServiceWatcher::WatchForOwnerChange);
    QString leaving; // the owner that said it is quitting: asked no more
    for (bool first = true;; first = false) {
        if (!first) {
            // Until the name changes hands or it is time to look at the lock again.
            const qint64 left = waitLimit - clock.elapsed();
            if (left <= 0)
                break;
            const auto pause = std::chrono::milliseconds(std::min<qint64>(left, lockLookMs));
            if (watcher)
                co_await awaitSignalFor(&*watcher, &QDBusServiceWatcher::serviceOwnerChanged,
                                        pause);
            else
                co_await QCoro::sleepFor(pause);
        }
        if (lock() == Lock::taken)
            co_return HandOver::lockTaken;
        const QString holder = owner();
        if (holder.isEmpty() || holder == leaving)
            continue;
        QDBusMessage call =
            QDBusMessage::createMethodCall(m_serviceName, objectPath(m_serviceName),
                                           applicationInterface, QStringLiteral("Activate"));
        call << QVariantMap{};
        const QDBusMessage reply = co_await bus().asyncCall(call, answerMs);
        if (reply.type() == QDBusMessage::ReplyMessage)
            co_return HandOver::answered;
        // One on its way out says so, or gives the name up before its end; one that keeps both
        // the name and the lock without answering is stuck.
        if (reply.errorName() == quittingError(m_serviceName)) {
            leaving = holder;
            continue;
        }
        if (lock() == Lock::taken)
            co_return HandOver::lockTaken;
        if (owner() == holder)
            co_return HandOver::unanswered;
    }
    co_return lock() == Lock::taken ? HandOver::lockTaken : HandOver::unanswered;
}

} // namespace quorb

#include "SingleInstance.moc"
