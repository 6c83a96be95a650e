#pragma once

#include "SMessage.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace quorb::messages {

// One page of a conversation's messages; `hasMore`: older messages exist before it.
struct SHistory {
    QString conversationId;
    QList<SMessage> messages;
    bool hasMore = false;

    static SHistory decode(const QJsonValue& value, const QString& path = {});
    static SHistory fromJson(const QByteArray& bytes);

    friend bool operator==(const SHistory&, const SHistory&) = default;
};

} // namespace quorb::messages
