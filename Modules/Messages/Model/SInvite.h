#pragma once

#include "SPerson.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace quorb::messages {

// An invitation or challenge from one of the service's games. `url` is a path on the service's
// site that opens it; `at` is carried, not shown.
struct SInvite {
    // The kinds told apart; any other kind is a plain invitation.
    static constexpr auto challengeKind = "play.challenge";
    static constexpr auto challengeResultKind = "play.result";
    static constexpr auto partyKind = "play.party";

    QString id;
    QString kind;
    QString game;
    QString title;
    QString url;
    std::optional<QString> detail;
    SPerson sender;
    double at = 0;

    static SInvite decode(const QJsonValue& value, const QString& path = {});
    QJsonObject toJson() const;

    friend bool operator==(const SInvite&, const SInvite&) = default;
};

} // namespace quorb::messages
