#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace quorb::messages {

// A friend's presence as the social presence block lists it.
struct SPresence {
    QString subject;
    QString username;
    QString status;

    static SPresence decode(const QJsonValue& value, const QString& path = {});
    QJsonObject toJson() const;

    friend bool operator==(const SPresence&, const SPresence&) = default;
};

} // namespace quorb::messages
