#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace quorb::messages {

// One message waiting in the outbox until the service confirms it, identified by its client id
// (a lower-case UUID that goes with every send attempt). `createdAt` is stored as seconds since
// 2001-01-01 00:00:00 UTC, fractions included.
struct OutboxItem {
    enum class State { queued, sending, failed };

    QString clientId;
    QString conversationId;
    QString body;
    QDateTime createdAt;
    State state = State::queued;
    std::optional<QString> error;

    static QString stateName(State state);
    // Throws `DecodeError` for anything but the three state names.
    static State stateFrom(const QString& name);

    static OutboxItem decode(const QJsonValue& value, const QString& path = {});
    QJsonObject toJson() const;

    // A whole outbox: one JSON array, written compactly. One bad entry fails the list.
    static QList<OutboxItem> listFromJson(const QByteArray& bytes);
    static QByteArray listToJson(const QList<OutboxItem>& items);

    friend bool operator==(const OutboxItem&, const OutboxItem&) = default;
};

} // namespace quorb::messages
