#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace quorb::messages {

// A friend's presence as the account presence endpoint reports it. `hasSection` tells whether
// the object had the key "section" at all, null included; without it `place` says where the
// friend is.
struct Seen {
    QString username;
    std::optional<QString> status;
    std::optional<QString> place;
    std::optional<QString> section;
    bool hasSection = false;
    std::optional<QString> game;

    static Seen decode(const QJsonValue& value, const QString& path = {});

    friend bool operator==(const Seen&, const Seen&) = default;
};

} // namespace quorb::messages
