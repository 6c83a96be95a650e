/*
 * Puts posts and withdrawals in one queue, which a single drain coroutine works through, waiting
 * for the D-Bus answers of one operation before it starts the next. m_shown ties the application's
 * identifiers to the ids the service gave: send fills it, while close, the service's closed signal
 * and a change of owner take entries out. The object may be destroyed while a coroutine waits, so
 * each one checks a QPointer after waiting and before it touches a member again.
 */
#include "DesktopNotifications.h"

#include "Paths.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QPointer>
#include <QVariantMap>
#include <qcoro/qcorodbuspendingcall.h>

namespace quorb {

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString defaultAction = QStringLiteral("default");
// A service that takes longer than this is treated as absent for that call.
constexpr int callTimeoutMs = 5000;

QDBusMessage methodCall(const QString& method) {
    return QDBusMessage::createMethodCall(service, objectPath, interface, method);
}

// Checking the number of arguments as well as the type lets callers take the first argument
// without testing for an empty list.
bool isReply(const QDBusMessage& reply, int arguments) {
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == arguments;
}
} // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus)) {
    // Naming the service makes the bus deliver only signals its current owner sends.
    m_bus.connect(service, objectPath, interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    // Slots are looked up by these signature strings at run time, so a change to a slot's
    // parameters must be repeated here and in the destructor.
    m_bus.connect(service, objectPath, interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
    // A new owner knows nothing of the ids the previous one gave.
    m_watcher =
        new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &DesktopNotifications::forgetServer);
}

DesktopNotifications::~DesktopNotifications() {
    m_bus.disconnect(service, objectPath, interface, QStringLiteral("ActionInvoked"), this,
                     SLOT(onActionInvoked(uint, QString)));
    m_bus.disconnect(service, objectPath, interface, QStringLiteral("NotificationClosed"), this,
                     SLOT(onNotificationClosed(uint, uint)));
}

void DesktopNotifications::post(DesktopNotification notification) {
    enqueue(std::move(notification));
}

void DesktopNotifications::withdrawThread(const QString& thread) {
    enqueue(Withdraw{thread});
}

QStringList DesktopNotifications::delivered(const QString& thread) const {
    QStringList out;
    for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it) {
        if (it->thread == thread)
            out << it.key();
    }
    // A hash has no fixed order; sorting gives the same list for the same entries.
    out.sort();
    return out;
}

void DesktopNotifications::enqueue(Operation operation) {
    m_queue.push_back(std::move(operation));
    // A running drain tests the queue again after each operation and so picks up the new item. A
    // second drain beside it could send a replacement before the id of the first notification is
    // known.
    if (!m_draining) {
        m_draining = true;
        drain(); // runs on by itself; it holds only a guarded pointer to this object
    }
}

QCoro::Task<void> DesktopNotifications::drain() {
    QPointer<DesktopNotifications> self(this);
    while (!m_queue.empty()) {
        Operation operation = std::move(m_queue.front());
        m_queue.pop_front();
        if (auto* notification = std::get_if<DesktopNotification>(&operation))
            co_await send(std::move(*notification));
        else
            co_await close(std::get<Withdraw>(operation).thread);
        if (!self)
            co_return;
    }
    // The flag is cleared before the signal, so a slot that posts in answer to settled starts a
    // new drain. In the other order its item would stay in the queue until a later call.
    m_draining = false;
    Q_EMIT settled();
}

QCoro::Task<void> DesktopNotifications::send(DesktopNotification notification) {
    QPointer<DesktopNotifications> self(this);
    const bool markup = co_await bodyMarkup();
    if (!self)
        co_return;

    // Looked up only after the wait above, because a closed signal or a new service owner may have
    // changed the table meanwhile.
    const auto previous = m_shown.constFind(notification.identifier);
    // Zero asks the service for a new notification, a known id for the replacement of that one.
    const uint replaces = previous == m_shown.cend() ? 0 : previous->serverId;
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(Paths::bundleIdentifier));
    if (notification.sound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);
    // Services that read markup in bodies would otherwise drop or format parts of the text.
    const QString body = markup ? notification.body.toHtmlEscaped() : notification.body;

    QDBusMessage call = methodCall(QStringLiteral("Notify"));
    // The empty string leaves the icon unset, the "default" action makes a click on the
    // notification itself come back through ActionInvoked, and -1 leaves the display time to the
    // service.
    call << QCoreApplication::applicationName() << replaces << QString() << notification.title
         << body << QStringList{defaultAction, QString()} << hints << qint32(-1);
    const QDBusMessage reply = co_await m_bus.asyncCall(call, callTimeoutMs);
    // A post that fails or times out is dropped, not tried again, and an earlier entry under the
    // same identifier stays as it was.
    if (!self || !isReply(reply, 1))
        co_return;
    const QVariant id = reply.arguments().constFirst();
    // Only a non-zero uint can be matched with later signals, so other answers leave no entry.
    if (id.metaType() != QMetaType::fromType<uint>() || id.toUInt() == 0)
        co_return;
    // Inserting under an existing identifier overwrites its entry, so a replacement also brings
    // its own thread and link.
    m_shown.insert(notification.identifier, Shown{id.toUInt(), std::move(notification.thread),
                                                  std::move(notification.link)});
}

QCoro::Task<void> DesktopNotifications::close(QString thread) {
    QPointer<DesktopNotifications> self(this);
    // All close calls are sent first and awaited afterwards. The loop must not wait while it holds
    // an iterator, since signals handled during a wait can change m_shown.
    QList<QDBusPendingCall> calls;
    for (auto it = m_shown.begin(); it != m_shown.end();) {
        if (it->thread == thread) {
            QDBusMessage call = methodCall(QStringLiteral("CloseNotification"));
            call << it->serverId;
            calls << m_bus.asyncCall(call, callTimeoutMs);
            // The entry goes before the service answers, so delivered stops listing it even if the
            // call fails.
            it = m_shown.erase(it);
        } else {
            ++it;
        }
    }
    for (const QDBusPendingCall& call : calls) {
        co_await call;
        if (!self)
            co_return;
    }
}

QCoro::Task<bool> DesktopNotifications::bodyMarkup() {
    // The answer is kept until the service changes owner. A failed request is not stored, so the
    // next post asks again.
    if (m_bodyMarkup)
        co_return *m_bodyMarkup;
    QPointer<DesktopNotifications> self(this);
    const QDBusMessage reply =
        co_await m_bus.asyncCall(methodCall(QStringLiteral("GetCapabilities")), callTimeoutMs);
    if (!self || !isReply(reply, 1))
        co_return true; // unknown: escaping is the safe side
    const QStringList capabilities = reply.arguments().constFirst().toStringList();
    m_bodyMarkup = capabilities.contains(QStringLiteral("body-markup"));
    co_return *m_bodyMarkup;
}

void DesktopNotifications::forgetServer() {
    // The ids would match nothing at a new service, or could match the wrong notification, and its
    // markup support may differ.
    m_shown.clear();
    m_bodyMarkup.reset();
}

std::optional<QString> DesktopNotifications::identifierFor(uint serverId) const {
    for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it) {
        if (it->serverId == serverId)
            return it.key();
    }
    return std::nullopt;
}

void DesktopNotifications::onActionInvoked(uint id, const QString& actionKey) {
    if (actionKey != defaultAction)
        return;
    // An id that is not in m_shown, such as one of another application's notification, finds no
    // identifier and is ignored.
    const auto identifier = identifierFor(id);
    if (!identifier)
        return;
    Q_EMIT clicked(*identifier, m_shown.value(*identifier).link);
}

void DesktopNotifications::onNotificationClosed(uint id, uint /*reason*/) {
    if (const auto identifier = identifierFor(id))
        m_shown.remove(*identifier);
}

} // namespace quorb
