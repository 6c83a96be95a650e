#pragma once

#include "Social.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace quorb {

class ApplicationActivity;
class DesktopNotifications;
class LauncherBadge;

// The application's one owner of desktop notifications for new lead messages and social
// banners, and of the dock badge. While the application is in the background it counts the
// lead's new messages, shows that count plus the social unread count on the badge and posts the
// newest messages and banners; when the application becomes active it clears its count and
// withdraws the lead-message notifications. Notifications are used only when the program runs
// from its installed location (desktop services know it only then); elsewhere the counting and
// the badge still work.
class Notifier : public QObject {
    Q_OBJECT
public:
    // The application's notifier: the session bus, the application's own activity, and the
    // program's install location.
    explicit Notifier(QObject* parent = nullptr);
    Notifier(QDBusConnection bus, ApplicationActivity* activity, bool installed,
             QObject* parent = nullptr);
    ~Notifier() override;

    // From now on clicks on delivered notifications are followed (when installed).
    void start();
    // One message of the lead, as much of it as a notification shows.
    struct Lead {
        QString id;
        QString text;
    };
    // The lead's newly arrived messages, oldest first.
    void claude(const QList<Lead>& messages);
    // The same for any message type with an `id` and a `text` (Desk's messages).
    template <class Message> void claude(const QList<Message>& messages) {
        QList<Lead> leads;
        leads.reserve(messages.size());
        for (const Message& message : messages)
            leads.append(Lead{message.id, message.text});
        claude(leads);
    }
    // New banners of the social feed; never changes a count.
    void social(const QList<Social::Banner>& banners);
    // One of Lecture's notices, posted at once without sound, whether or not the application is
    // active.
    void lecture(const QString& identifier, const QString& title, const QString& body);
    // The current social unread count.
    void socialCount(qint64 count);

    qint64 unseen() const { return m_unseen; }
    qint64 socialUnread() const { return m_socialUnread; }
    // The badge's number, or none when the badge shows nothing.
    std::optional<qint64> badge() const;

    // A body of more than 300 user-perceived characters becomes its first 300 and "…".
    static QString cut(const QString& text);

Q_SIGNALS:
    // A click on a notification with a trusted link of the service: the application brings its
    // main window forward, then `openSocial` carries the link to the shell.
    void activateRequested();
    void openSocial(const QUrl& url);

private:
    void redraw();
    void becameActive();
    void clicked(const QString& identifier, const QString& link);

    QPointer<ApplicationActivity> m_activity;
    DesktopNotifications* m_notifications = nullptr; // only when installed
    std::unique_ptr<LauncherBadge> m_badge;
    bool m_started = false;
    qint64 m_unseen = 0;
    qint64 m_socialUnread = 0;
};

} // namespace quorb
