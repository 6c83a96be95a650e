#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorb::standin {

class Exchange;
class ServiceStandIn;

// Direct messages between friends: the social snapshot, presence, history pages and the
// command endpoint, and the account endpoints for friends and their presence. Users are named
// by user name here; on the wire they are subjects ("sub-" + user name unless set). Every
// change puts an event in the feed of each user it concerns (StandInSocial), so the events
// endpoint reports it. Everything received is kept, so tests can count what arrived.
// State of a stand-in: `standIn.part<StandInMessages>()`.
class StandInMessages {
public:
    // One command as the endpoint received it.
    struct Command {
        QString user;
        QJsonObject body;
    };

    QString subject(const QString& user) const;
    void setSubject(const QString& user, const QString& subject);
    // The name shown for `user` (the account's name when it has one).
    void setName(const QString& user, const QString& name) { m_names.insert(user, name); }

    void befriend(const QString& a, const QString& b);
    void unfriend(const QString& a, const QString& b);
    void request(const QString& from, const QString& to);
    bool areFriends(const QString& a, const QString& b) const;
    QStringList friends(const QString& user) const;
    QStringList incoming(const QString& user) const;

    // The conversation of two users, made when missing (with `id` when given).
    QString conversation(const QString& a, const QString& b, const QString& id = {});
    // A message by `from` in `conversationId`; gives the stored message.
    QJsonObject post(const QString& conversationId, const QString& from, const QString& body,
                     const std::optional<QString>& clientId = std::nullopt);
    QList<QJsonObject> messages(const QString& conversationId) const;
    // Stored messages that carry `clientId`: a message sent once counts 1.
    int countWithClientId(const QString& clientId) const;
    void setMuted(const QString& conversationId, bool muted);
    void setPinned(const QString& conversationId, bool pinned);

    // The presence object the account endpoint reports for `user` to friends (no key "username"
    // needed); absent: not listed, so offline.
    void setSeen(const QString& user, const QJsonObject& seen);
    void clearSeen(const QString& user) { m_seen.remove(user); }
    // The peer of `conversationId` counts as typing for `viewer` until `untilMs`.
    void setTyping(const QString& viewer, const QString& conversationId, double untilMs);

    void addInvite(const QString& user, const QJsonObject& invite);
    QList<QJsonObject> invites(const QString& user) const { return m_invites.value(user); }

    // A "policy" event in `user`'s feed.
    void policy(const QString& user, const std::optional<QString>& conversationId = std::nullopt);

    // What the command endpoint received, in order.
    const QList<Command>& commands() const { return m_commands; }
    QList<QJsonObject> commands(const QString& type) const;
    // The friend actions received (path's last segment and body), in order.
    const QList<std::pair<QString, QJsonObject>>& friendActions() const { return m_friendActions; }

    // Messages per history page.
    int historyPageSize = 30;
    // How long one typing signal makes its sender count as typing, in milliseconds.
    int typingMs = 6000;

    static void install(ServiceStandIn& standIn);

private:
    struct Conversation {
        QString id;
        QString a;
        QString b;
        QList<QJsonObject> messages;
        QHash<QString, qint64> readThrough;
        double createdAt = 0;
        bool muted = false;
        bool pinned = false;
    };
    struct Sent {
        QString conversationId;
        QString body;
        QString messageId;
    };

    QString userOf(const QString& subject) const;
    QJsonObject person(const QString& user) const;
    QJsonObject conversationJson(const Conversation& c, const QString& viewer) const;
    QJsonObject snapshot(const QString& user) const;
    QJsonObject presenceBlock(const QString& user) const;
    QJsonArray seenList(const QString& user) const;
    void changed(const QStringList& users, const QString& kind,
                 const std::optional<QString>& conversationId = std::nullopt);
    Conversation* find(const QString& id);
    QString peerOf(const Conversation& c, const QString& user) const;
    void setStatus(Conversation& c, const QString& reader, qint64 through, const QString& status);

    void handleCommand(Exchange& exchange);
    void handleFriends(Exchange& exchange);
    void handleHistory(Exchange& exchange);

    ServiceStandIn* m_service = nullptr;
    QHash<QString, QString> m_subjects;
    QHash<QString, QString> m_names;
    QHash<QString, QSet<QString>> m_friends;
    QHash<QString, QStringList> m_incoming; // user -> who asked
    QList<Conversation> m_conversations;
    QHash<QString, QJsonObject> m_seen;
    QHash<QString, QMap<QString, double>> m_typing; // viewer -> conversation -> until
    QHash<QString, QList<QJsonObject>> m_invites;
    QHash<QString, Sent> m_sent; // by user + "\n" + client id
    QList<Command> m_commands;
    QList<std::pair<QString, QJsonObject>> m_friendActions;
    int m_nextMessage = 1;
    int m_nextConversation = 1;
};

} // namespace quorb::standin
