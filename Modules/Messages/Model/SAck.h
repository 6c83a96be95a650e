#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace quorb::messages {

// The reply of a social command: any object whose two keys, where present, hold text or null.
struct SAck {
    std::optional<QString> conversationId;
    std::optional<QString> messageId;

    static SAck decode(const QJsonValue& value, const QString& path = {});
    static SAck fromJson(const QByteArray& bytes);

    friend bool operator==(const SAck&, const SAck&) = default;
};

} // namespace quorb::messages
