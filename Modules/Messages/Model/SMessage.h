#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace quorb::messages {

// One message of a conversation. `ordinal` increases with every message of the conversation;
// `at` is in epoch milliseconds. A copy with a higher `revision` replaces an older copy.
struct SMessage {
    QString id;
    QString conversationId;
    qint64 ordinal = 0;
    QString author;
    std::optional<QString> clientId;
    std::optional<QString> body;
    double at = 0;
    bool deleted = false;
    qint64 revision = 0;
    QString status;

    // The identity of the message's row: the client id when there is one, else the id, so an
    // outbox row and the service's copy of the same message share one row.
    QString key() const { return clientId ? *clientId : id; }

    static SMessage decode(const QJsonValue& value, const QString& path = {});
    QJsonObject toJson() const;

    friend bool operator==(const SMessage&, const SMessage&) = default;
};

} // namespace quorb::messages
