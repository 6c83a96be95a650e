/*
 * Converts a conversation to and from JSON, passing the nested persons and the last message to
 * their own types. Scalar fields are required, so one that is missing fails the whole
 * conversation, while the three nested records may be absent.
 */
#include "SConversation.h"

#include "RecordReader.h"

namespace quorb::messages {

SConversation SConversation::decode(const QJsonValue& value, const QString& path) {
    const RecordReader r(value, path);
    SConversation c;
    c.id = r.string(QLatin1StringView("id"));
    c.peerId = r.string(QLatin1StringView("peerId"));
    // A null peer counts as missing and leaves `c.peer` empty, but a peer that is present must
    // decode fully. The child path places its errors: under "conversations[0]" they name
    // "conversations[0].peer".
    if (const auto v = r.optional(QLatin1StringView("peer")))
        c.peer = SPerson::decode(*v, r.child(QLatin1StringView("peer")));
    c.canSend = r.boolean(QLatin1StringView("canSend"));
    c.total = r.integer(QLatin1StringView("total"));
    c.readThrough = r.integer(QLatin1StringView("readThrough"));
    c.unread = r.integer(QLatin1StringView("unread"));
    c.muted = r.boolean(QLatin1StringView("muted"));
    c.pinned = r.boolean(QLatin1StringView("pinned"));
    c.updatedAt = r.number(QLatin1StringView("updatedAt"));
    if (const auto v = r.optional(QLatin1StringView("lastMessage")))
        c.lastMessage = SMessage::decode(*v, r.child(QLatin1StringView("lastMessage")));
    if (const auto v = r.optional(QLatin1StringView("former")))
        c.former = SPerson::decode(*v, r.child(QLatin1StringView("former")));
    return c;
}

QJsonObject SConversation::toJson() const {
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("peerId"), peerId},
                  {QStringLiteral("canSend"), canSend},
                  {QStringLiteral("total"), total},
                  {QStringLiteral("readThrough"), readThrough},
                  {QStringLiteral("unread"), unread},
                  {QStringLiteral("muted"), muted},
                  {QStringLiteral("pinned"), pinned},
                  {QStringLiteral("updatedAt"), updatedAt}};
    // Absent records are left out instead of being written as null. `decode` reads both forms
    // alike, so the value survives the round trip.
    if (peer)
        o.insert(QStringLiteral("peer"), peer->toJson());
    if (lastMessage)
        o.insert(QStringLiteral("lastMessage"), lastMessage->toJson());
    if (former)
        o.insert(QStringLiteral("former"), former->toJson());
    return o;
}

} // namespace quorb::messages
