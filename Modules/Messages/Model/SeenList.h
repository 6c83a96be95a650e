#pragma once

#include "Seen.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>

namespace quorb::messages {

// The reply of the account presence endpoint; a friend not listed counts as offline.
struct SeenList {
    QList<Seen> friends;

    static SeenList decode(const QJsonValue& value, const QString& path = {});
    static SeenList fromJson(const QByteArray& bytes);

    friend bool operator==(const SeenList&, const SeenList&) = default;
};

} // namespace quorb::messages
