/*
 * Decodes the reply to a sent message, in which just the id is required.
 */
#include "SendReceipt.h"

#include "JsonReader.h"
#include "WallClock.h"

namespace quorb::desk {

using namespace json;

namespace {
constexpr QLatin1StringView receiptRecord("receipt");
}

SendReceipt SendReceipt::fromJson(const QJsonValue& value) {
    return fromJson(object(value, receiptRecord));
}

SendReceipt SendReceipt::fromJson(const QJsonObject& o) {
    SendReceipt r;
    r.id = requiredString(o, QLatin1StringView("id"), receiptRecord);
    // A receipt without a readable time gets the local clock's time instead.
    r.at = lenientNumber(o, QLatin1StringView("at")).value_or(WallClock::now());
    // Any state other than "queued", a missing one included, reads as not queued.
    r.queued = lenientString(o, QLatin1StringView("state")) == QStringLiteral("queued");
    return r;
}

SendReceipt SendReceipt::decode(const QByteArray& bytes) {
    return fromJson(parse(bytes));
}

} // namespace quorb::desk
