#pragma once

#include "SMessage.h"
#include "SPerson.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace quorb::messages {

// One conversation with a friend. `peer` is present while the other participant is a friend,
// `former` when he or she no longer is. `updatedAt` is in epoch milliseconds.
struct SConversation {
    QString id;
    QString peerId;
    std::optional<SPerson> peer;
    bool canSend = false;
    qint64 total = 0;
    qint64 readThrough = 0;
    qint64 unread = 0;
    bool muted = false;
    bool pinned = false;
    double updatedAt = 0;
    std::optional<SMessage> lastMessage;
    std::optional<SPerson> former;

    static SConversation decode(const QJsonValue& value, const QString& path = {});
    QJsonObject toJson() const;

    friend bool operator==(const SConversation&, const SConversation&) = default;
};

} // namespace quorb::messages
