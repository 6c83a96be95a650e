/*
 * Turns the bytes of a reply into a receipt: decode parses them and hands the value to fromJson,
 * so both ways in follow the same field rules.
 */
#include "SendReceipt.h"

#include "DeskJson.h"

namespace quorb {

using namespace deskjson;

SendReceipt SendReceipt::fromJson(const QJsonValue& value) {
    constexpr QLatin1StringView record("receipt");
    const QJsonObject o = object(value, record);
    SendReceipt r;
    r.id = requiredString(o, QLatin1StringView("id"), record);
    r.at = lenientNumber(o.value(QLatin1StringView("at"))).value_or(now());
    // A missing state, or any other text, leaves this false.
    r.queued = lenientString(o.value(QLatin1StringView("state"))) == QStringLiteral("queued");
    return r;
}

SendReceipt SendReceipt::decode(const QByteArray& bytes) {
    return fromJson(parse(bytes));
}

} // namespace quorb
