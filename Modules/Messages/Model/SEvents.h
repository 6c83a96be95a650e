#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace quorb::messages {

// One page of the social event sequence. An epoch other than the one asked for means the
// sequence was restarted; `cursor` below `high` means more pages wait.
struct SEvents {
    struct Event {
        qint64 seq = 0;
        QString kind;
        std::optional<QString> conversationId;

        static Event decode(const QJsonValue& value, const QString& path = {});
        friend bool operator==(const Event&, const Event&) = default;
    };

    QString epoch;
    qint64 cursor = 0;
    qint64 high = 0;
    bool reset = false;
    QList<Event> events;

    static SEvents decode(const QJsonValue& value, const QString& path = {});
    static SEvents fromJson(const QByteArray& bytes);

    friend bool operator==(const SEvents&, const SEvents&) = default;
};

} // namespace quorb::messages
