/*
 * Decodes a usage reading from reply bytes: the percentage and the reset time are required, while
 * the reading's own time and the stale mark are read leniently.
 */
#include "DeskUsage.h"

#include "JsonReader.h"

namespace quorb::desk {

using namespace json;

namespace {
constexpr QLatin1StringView usageRecord("usage");
}

DeskUsage DeskUsage::fromJson(const QJsonValue& value) {
    return fromJson(object(value, usageRecord));
}

DeskUsage DeskUsage::fromJson(const QJsonObject& o) {
    DeskUsage u;
    u.used = requiredNumber(o, QLatin1StringView("used_percentage"), usageRecord);
    u.resets = requiredNumber(o, QLatin1StringView("resets_at"), usageRecord);
    // This may stay unset, so callers must test it before calculating with it.
    u.at = lenientNumber(o, QLatin1StringView("at"));
    u.stale = lenientBool(o, QLatin1StringView("stale"));
    return u;
}

DeskUsage DeskUsage::decode(const QByteArray& bytes) {
    return fromJson(parse(bytes));
}

} // namespace quorb::desk
