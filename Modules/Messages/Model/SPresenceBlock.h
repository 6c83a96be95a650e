#pragma once

#include "SPresence.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

namespace quorb::messages {

// The presence part of a snapshot, and the whole reply of the social presence endpoint.
// `typing` maps a conversation id to the time, in epoch milliseconds, until which its peer
// counts as typing.
struct SPresenceBlock {
    QList<SPresence> friends;
    QMap<QString, double> typing;

    static SPresenceBlock decode(const QJsonValue& value, const QString& path = {});
    static SPresenceBlock fromJson(const QByteArray& bytes);
    QJsonObject toJson() const;

    friend bool operator==(const SPresenceBlock&, const SPresenceBlock&) = default;
};

} // namespace quorb::messages
