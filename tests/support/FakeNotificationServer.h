#pragma once

#include <QDBusConnection>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace quorb::test {

// A throw-away freedesktop notification service: owns org.freedesktop.Notifications on the
// bus it is given, keeps what it shows, and clicks or dismisses on request.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notification {
        uint id = 0;
        QString appName;
        uint replacesId = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    explicit FakeNotificationServer(QDBusConnection bus,
                                    QStringList capabilities = {QStringLiteral("body"),
                                                                QStringLiteral("body-markup"),
                                                                QStringLiteral("actions")});
    ~FakeNotificationServer() override;

    bool isRegistered() const { return m_registered; }

    QList<Notification> received;   // every Notify call, in order
    QMap<uint, Notification> shown; // on screen now, by id
    QList<uint> closedByClient;     // CloseNotification calls, in order

    // The user clicks the notification body: the action, then the close, as services do.
    void click(uint id);
    // The user dismisses it.
    void dismiss(uint id);
    // The id on screen for a summary, or 0.
    uint idOf(const QString& summary) const;

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int timeout);
    void CloseNotification(uint id);
    QStringList GetCapabilities();
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

Q_SIGNALS:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString& actionKey);

private:
    QDBusConnection m_bus;
    QStringList m_capabilities;
    uint m_nextId = 1;
    bool m_registered = false;
};

} // namespace quorb::test
