/*
 * Converts between JSON objects and DeskMessage values. Both fromJson overloads end in the
 * template readMessage, which is built here for QJsonObject and FlatObject, so both kinds of input
 * follow the same rules. toJson writes under the same keys but leaves out the local fields lost
 * and key; readMessage then works key out again from sendId or id.
 */
#include "DeskMessage.h"

#include "DecodeError.h"
#include "DeskReaders.h"
#include "FlatJson.h"
#include "JsonReader.h"

namespace quorb {

using namespace json;
using namespace deskjson;

namespace {

// The JSON keys, shared by the reader and the writer.
namespace Keys {
constexpr QLatin1StringView id("id");
constexpr QLatin1StringView speaker("speaker");
constexpr QLatin1StringView text("text");
constexpr QLatin1StringView at("at");
constexpr QLatin1StringView replyTo("reply_to");
constexpr QLatin1StringView delivery("state");
constexpr QLatin1StringView sendId("send_id");
constexpr QLatin1StringView clientId("client_id");
constexpr QLatin1StringView sentAt("sent_at");
constexpr QLatin1StringView deliveredAt("delivered_at");
constexpr QLatin1StringView readAt("read_at");
constexpr QLatin1StringView pending("pending");
constexpr QLatin1StringView kind("kind");
constexpr QLatin1StringView activity("activity");
} // namespace Keys

} // namespace

DeskMessage::DeskMessage(QString id, QString speaker, QString text, std::optional<double> at,
                         std::optional<QString> replyTo, std::optional<Delivery> delivery,
                         std::optional<QString> sendId, std::optional<QString> clientId,
                         bool pending, std::optional<QString> key)
    : id(std::move(id))
    , speaker(std::move(speaker))
    , text(std::move(text))
    , at(at)
    , replyTo(std::move(replyTo))
    , delivery(delivery)
    , sendId(std::move(sendId))
    , clientId(std::move(clientId))
    , pending(pending) {
    // The parameters share the members' names and have been moved from by now, so sendId and id
    // must be read through this. With id "7" and sendId "s1" the key is "s1"; without a sendId it
    // is "7".
    this->key = key ? *key : this->sendId ? *this->sendId : this->id;
}

DeskMessage DeskMessage::fromJson(const QJsonValue& value) {
    return fromJson(object(value, QLatin1StringView("message")));
}

DeskMessage DeskMessage::fromJson(const QJsonObject& o) {
    return readMessage(o);
}

template <class Object> DeskMessage deskjson::readMessage(const Object& o) {
    DeskMessage m;
    Fields f(o);

    // A whole number is turned into decimal text, so 42 and "42" give the same id. A missing id,
    // null or 1.5 reaches fail.
    const auto id = f.find(Keys::id);
    if (id && id->isString()) {
        m.id = id->toString();
    } else if (const auto n = id ? integer(*id) : std::nullopt) {
        m.id = QString::number(*n);
    } else {
        fail(QLatin1StringView("message"), Keys::id,
             QLatin1StringView("is not text or an integer"));
    }

    // The fallback covers only a missing or non-text value; an empty string is text and is kept.
    m.speaker = lenientString(f.find(Keys::speaker)).value_or(QStringLiteral("Claude"));
    m.text = lenientString(f.find(Keys::text)).value_or(QString());

    // Only the user's own messages carry a delivery state; the order of the other lookups
    // follows which keys each kind of message usually has.
    const auto readDelivery = [&m, &f] {
        m.sendId = lenientString(f.find(Keys::sendId));
        m.clientId = lenientString(f.find(Keys::clientId));
        m.sentAt = lenientNumber(f.find(Keys::sentAt));
        m.deliveredAt = lenientNumber(f.find(Keys::deliveredAt));
        m.readAt = lenientNumber(f.find(Keys::readAt));
    };
    const auto readReply = [&m, &f] {
        m.replyTo = lenientString(f.find(Keys::replyTo));
        m.kind = lenientString(f.find(Keys::kind));
        const auto activity = f.find(Keys::activity);
        // Null or text is passed over before readActivity can throw. When it does throw, the
        // assignment never happens and the message simply has no activity.
        if (activity && activity->isObject()) {
            try {
                m.activity = readActivity(activity->toObject());
            } catch (const DecodeError&) {
                // A damaged activity only costs the row its tool summary.
            }
        }
    };

    // The presence of the key picks the branch, not its value: a null state leaves delivery unset
    // but still takes the first branch. Both branches read the same fields, each key once, so the
    // choice affects only the order of the searches.
    const auto delivery = f.find(Keys::delivery);
    if (const auto state = lenientString(delivery))
        m.delivery = deliveryFromRawValue(*state);
    if (delivery) {
        m.pending = lenientBool(f.find(Keys::pending));
        m.at = lenientNumber(f.find(Keys::at));
        readDelivery();
        readReply();
    } else {
        m.at = lenientNumber(f.find(Keys::at));
        readReply();
        m.pending = lenientBool(f.find(Keys::pending));
        readDelivery();
    }

    // This must come after both branches, since sendId is filled in by readDelivery. The rule
    // matches the constructor's default.
    m.key = m.sendId ? *m.sendId : m.id;
    return m;
}

// The template's body is in this file, so other files can link only against the types listed here;
// a further object type needs its own line.
template DeskMessage deskjson::readMessage(const QJsonObject&);
template DeskMessage deskjson::readMessage(const FlatObject&);

// Unset optional fields are left out, and pending is written only when true because a missing key
// reads back as false. An id that arrived as a number is written as text.
QJsonObject DeskMessage::toJson() const {
    QJsonObject o;
    o.insert(Keys::id, id);
    o.insert(Keys::speaker, speaker);
    o.insert(Keys::text, text);
    const auto time = [&o](QLatin1StringView key, const std::optional<double>& t) {
        if (t)
            o.insert(key, *t);
    };
    time(Keys::at, at);
    time(Keys::sentAt, sentAt);
    time(Keys::deliveredAt, deliveredAt);
    time(Keys::readAt, readAt);
    if (replyTo)
        o.insert(Keys::replyTo, *replyTo);
    if (delivery)
        o.insert(Keys::delivery, rawValue(*delivery));
    if (sendId)
        o.insert(Keys::sendId, *sendId);
    if (clientId)
        o.insert(Keys::clientId, *clientId);
    if (pending)
        o.insert(Keys::pending, true);
    if (kind)
        o.insert(Keys::kind, *kind);
    if (activity)
        o.insert(Keys::activity, activity->toJson());
    return o;
}

} // namespace quorb
