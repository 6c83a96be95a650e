#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quorb::standin {

class ServiceStandIn;

// The social feed endpoints, per user: numbered events within an epoch, the notification items
// those events brought, and unread counts. State of a stand-in: `standIn.part<StandInSocial>()`.
class StandInSocial {
public:
    // A new event that brings `item` (a notification item as the service reports it); gives
    // the event's position.
    qint64 notify(const QString& user, const QJsonObject& item);
    // A new event without a notification item, of `kind` and about `conversationId` when given.
    qint64 touch(const QString& user, const QString& kind = QStringLiteral("change"),
                 const std::optional<QString>& conversationId = std::nullopt);
    // A new epoch: positions of the old one are no longer recognised, and its items are gone.
    void newEpoch(const QString& user);
    // Counts to report; by default "unread" counts the message items and "requests" the
    // friend requests.
    void setCounts(const QString& user, std::optional<qint64> unread,
                   std::optional<qint64> requests);
    // At most this many events per events reply (default 50).
    void setPageSize(int events) { m_pageSize = events; }

    QString epoch(const QString& user) { return feed(user).epoch; }
    // The newest position of the user's feed.
    qint64 high(const QString& user) { return feed(user).high; }

    static void install(ServiceStandIn& standIn);

private:
    struct Event {
        qint64 seq = 0;
        std::optional<QJsonObject> item;
        QString kind;
        std::optional<QString> conversationId;
    };
    struct Feed {
        int generation = 1;
        QString epoch = QStringLiteral("epoch-1");
        qint64 high = 0;
        QList<Event> events;
        bool countsSet = false;
        std::optional<qint64> unread;
        std::optional<qint64> requests;
    };

    Feed& feed(const QString& user) { return m_feeds[user]; }
    QJsonObject withCounts(const Feed& feed, QJsonObject reply) const;

    QHash<QString, Feed> m_feeds;
    int m_pageSize = 50;
};

} // namespace quorb::standin
