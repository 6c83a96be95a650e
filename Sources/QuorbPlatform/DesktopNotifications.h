#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <deque>
#include <optional>
#include <variant>

class QDBusServiceWatcher;

namespace quorb {

// One desktop notification as the application describes it.
struct DesktopNotification {
    QString identifier; // ours: a later post under the same identifier replaces this one
    QString title;
    QString body;
    bool sound = true;
    QString thread; // lets a group be withdrawn together
    QString link;   // handed back with a click; may be empty
};

// Desktop notifications through the freedesktop notification service on the session bus.
// Calls are queued and made one at a time, so a replacement always knows the id the service
// gave the notification it replaces. When no service answers, posts and withdrawals are
// dropped quietly.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(),
                                  QObject* parent = nullptr);
    ~DesktopNotifications() override;

    void post(DesktopNotification notification);
    // Closes every notification of `thread` that is still shown.
    void withdrawThread(const QString& thread);

    // Identifiers of our notifications that the service still shows, as far as it told us.
    QStringList delivered(const QString& thread) const;
    // True while queued calls wait for the service.
    bool busy() const { return m_draining; }

Q_SIGNALS:
    // The user clicked one of our notifications.
    void clicked(const QString& identifier, const QString& link);
    // The queue has emptied.
    void settled();

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Shown {
        uint serverId = 0;
        QString thread;
        QString link;
    };
    struct Withdraw {
        QString thread;
    };
    using Operation = std::variant<DesktopNotification, Withdraw>;

    void enqueue(Operation operation);
    QCoro::Task<void> drain();
    QCoro::Task<void> send(DesktopNotification notification);
    QCoro::Task<void> close(QString thread);
    QCoro::Task<bool> bodyMarkup();
    void forgetServer();
    std::optional<QString> identifierFor(uint serverId) const;

    QDBusConnection m_bus;
    QDBusServiceWatcher* m_watcher = nullptr;
    std::deque<Operation> m_queue;
    bool m_draining = false;
    QHash<QString, Shown> m_shown;    // by our identifier
    std::optional<bool> m_bodyMarkup; // the service's answer, once known
};

} // namespace quorb
