/*
 * Stands in for a desktop notification service on a given bus, so that a test can inspect what a
 * client sent and act as the user. Notify logs each call in received and keeps the current state
 * in shown. Closing, clicking and dismissing all take the id out of shown, and NotificationClosed
 * goes out only if it was there.
 */
#include "FakeNotificationServer.h"

namespace quorb::test {

namespace {
const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

FakeNotificationServer::FakeNotificationServer(QDBusConnection bus, QStringList capabilities)
    : m_bus(std::move(bus))
    , m_capabilities(std::move(capabilities)) {
    // The object is exported before the name is claimed, so a client that sees the name can
    // already call it.
    m_registered =
        m_bus.registerObject(objectPath, this,
                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
        m_bus.registerService(serviceName);
}

FakeNotificationServer::~FakeNotificationServer() {
    if (m_registered) {
        m_bus.unregisterService(serviceName);
        m_bus.unregisterObject(objectPath);
    }
}

uint FakeNotificationServer::Notify(const QString& appName, uint replacesId,
                                    const QString& /*appIcon*/, const QString& summary,
                                    const QString& body, const QStringList& actions,
                                    const QVariantMap& hints, int /*timeout*/) {
    // With id 1 on screen, replacing 1 keeps 1; once it is closed, replacing 1 yields a fresh id
    // such as 2.
    const uint id = replacesId != 0 && shown.contains(replacesId) ? replacesId : m_nextId++;
    Notification notification{id, appName, replacesId, summary, body, actions, hints};
    received << notification;
    shown.insert(id, notification);
    return id;
}

void FakeNotificationServer::CloseNotification(uint id) {
    closedByClient << id;
    if (shown.remove(id))
        Q_EMIT NotificationClosed(id, 3);
}

QStringList FakeNotificationServer::GetCapabilities() {
    return m_capabilities;
}

QString FakeNotificationServer::GetServerInformation(QString& vendor, QString& version,
                                                     QString& specVersion) {
    vendor = QStringLiteral("quorb tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake");
}

// The action is emitted even for an id no longer shown.
void FakeNotificationServer::click(uint id) {
    Q_EMIT ActionInvoked(id, QStringLiteral("default"));
    if (shown.remove(id))
        Q_EMIT NotificationClosed(id, 2);
}

void FakeNotificationServer::dismiss(uint id) {
    if (shown.remove(id))
        Q_EMIT NotificationClosed(id, 2);
}

// Among equal summaries the lowest id wins, as QMap iterates in key order.
uint FakeNotificationServer::idOf(const QString& summary) const {
    for (const Notification& notification : shown) {
        if (notification.summary == summary)
            return notification.id;
    }
    return 0;
}

} // namespace quorb::test
