/*
 * Turns the snapshot reply into one record and back. Decoding hands each part to the decoder of
 * its own type, together with the path of its key, and an error in any part abandons the whole
 * snapshot. Writing mirrors the reading key by key, so a key added on one side is needed on the
 * other for a round trip to hold.
 */
#include "SSnapshot.h"

#include "RecordReader.h"

#include <QJsonArray>

namespace quorb::messages {

namespace {

// Works for any element type with a toJson() that fits a JSON array; the order of the list is
// kept.
template <class T> QJsonArray encodeList(const QList<T>& list) {
    QJsonArray array;
    for (const T& element : list)
        array.append(element.toJson());
    return array;
}

} // namespace

SSnapshot SSnapshot::decode(const QJsonValue& value, const QString& path) {
    const RecordReader r(value, path);
    // Ties the array and its error path to the same key, so the two cannot drift apart. It borrows
    // `r`, which is fine as it is used only inside this call.
    const auto people = [&r](const char* key) {
        const QLatin1StringView k(key);
        return decodeList<SPerson>(r.array(k), r.child(k), SPerson::decode);
    };
    SSnapshot s;
    s.epoch = r.string(QLatin1StringView("epoch"));
    s.cursor = r.integer(QLatin1StringView("cursor"));
    s.user =
        SPerson::decode(r.required(QLatin1StringView("user")), r.child(QLatin1StringView("user")));
    // Without an array here `invites` stays nullopt, which is a different value from an empty
    // list.
    if (const auto invites = r.optionalArray(QLatin1StringView("invites")))
        s.invites =
            decodeList<SInvite>(*invites, r.child(QLatin1StringView("invites")), SInvite::decode);
    s.conversations = decodeList<SConversation>(r.array(QLatin1StringView("conversations")),
                                                r.child(QLatin1StringView("conversations")),
                                                SConversation::decode);
    s.friends = people("friends");
    s.incoming = people("incoming");
    s.outgoing = people("outgoing");
    s.presence = SPresenceBlock::decode(r.required(QLatin1StringView("presence")),
                                        r.child(QLatin1StringView("presence")));
    return s;
}

SSnapshot SSnapshot::fromJson(const QByteArray& bytes) {
    return decode(RecordReader::parse(bytes));
}

QJsonObject SSnapshot::toJson() const {
    QJsonObject o{{QStringLiteral("epoch"), epoch},
                  {QStringLiteral("cursor"), cursor},
                  {QStringLiteral("user"), user.toJson()},
                  {QStringLiteral("conversations"), encodeList(conversations)},
                  {QStringLiteral("friends"), encodeList(friends)},
                  {QStringLiteral("incoming"), encodeList(incoming)},
                  {QStringLiteral("outgoing"), encodeList(outgoing)},
                  {QStringLiteral("presence"), presence.toJson()}};
    // Written for an empty list too and left out only for nullopt, so the difference survives
    // writing and reading.
    if (invites)
        o.insert(QStringLiteral("invites"), encodeList(*invites));
    return o;
}

} // namespace quorb::messages
