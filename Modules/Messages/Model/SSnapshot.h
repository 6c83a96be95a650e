#pragma once

#include "SConversation.h"
#include "SInvite.h"
#include "SPerson.h"
#include "SPresenceBlock.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quorb::messages {

// The whole social state of the signed-in user. Events are valid only within `epoch`; `cursor`
// is the position in the event sequence that the snapshot reflects. An absent `invites` counts
// as empty.
struct SSnapshot {
    QString epoch;
    qint64 cursor = 0;
    SPerson user;
    std::optional<QList<SInvite>> invites;
    QList<SConversation> conversations;
    QList<SPerson> friends;
    QList<SPerson> incoming;
    QList<SPerson> outgoing;
    SPresenceBlock presence;

    static SSnapshot decode(const QJsonValue& value, const QString& path = {});
    static SSnapshot fromJson(const QByteArray& bytes);
    QJsonObject toJson() const;
};

} // namespace quorb::messages
