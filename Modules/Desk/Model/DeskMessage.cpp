#include "DeskMessage.h"

#include "DeskDecodeError.h"
#include "DeskJson.h"

namespace quorb {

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
    this->key = key ? *key : this->sendId ? *this->sendId : this->id;
}

DeskMessage DeskMessage::fromJson(const QJsonValue& value) {
    const QJsonObject o = object(value, QLatin1StringView("message"));
    DeskMessage m;

    const QJsonValue id = o.value(Keys::id);
    if (id.isString()) {
        m.id = id.toString();
    } else if (const auto n = integer(id)) {
        m.id = QString::number(*n);
    } else {
        fail(QLatin1StringView("message"), Keys::id,
             QLatin1StringView("is not text or an integer"));
    }

    m.speaker = lenientString(o.value(Keys::speaker)).value_or(QStringLiteral("Claude"));
    m.text = lenientString(o.value(Keys::text)).value_or(QString());
    m.at = lenientNumber(o.value(Keys::at));
    m.sentAt = lenientNumber(o.value(Keys::sentAt));
    m.deliveredAt = lenientNumber(o.value(Keys::deliveredAt));
    m.readAt = lenientNumber(o.value(Keys::readAt));
    m.replyTo = lenientString(o.value(Keys::replyTo));
    if (const auto state = lenientString(o.value(Keys::delivery)))
        m.delivery = deliveryFromRawValue(*state);
    m.sendId = lenientString(o.value(Keys::sendId));
    m.clientId = lenientString(o.value(Keys::clientId));
    m.pending = lenientBool(o.value(Keys::pending));
    m.kind = lenientString(o.value(Keys::kind));

    const QJsonValue activity = o.value(Keys::activity);
    if (activity.isObject()) {
        try {
            m.activity = DeskActivity::fromJson(activity);
        } catch (const DeskDecodeError&) {
            // A damaged activity only costs the row its tool summary.
        }
    }

    m.key = m.sendId ? *m.sendId : m.id;
    return m;
}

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
