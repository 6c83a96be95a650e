/*
 * Gets a usage reading from the session, or makes one up when the session is a mock. The two
 * percentages and reset values are strict, while at and stale are lenient, so damage there does
 * not cost the reading.
 */
#include "DeskUsage.h"

#include "JsonReader.h"
#include "WallClock.h"

namespace quorb {

using namespace json;

namespace {
constexpr QLatin1StringView record("usage");
}

DeskUsage DeskUsage::fromJson(const QJsonValue& value) {
    return fromJson(object(value, record));
}

DeskUsage DeskUsage::fromJson(const QJsonObject& o) {
    DeskUsage u;
    u.used = requiredNumber(o, QLatin1StringView("used_percentage"), record);
    u.resets = requiredNumber(o, QLatin1StringView("resets_at"), record);
    u.at = lenientNumber(o, QLatin1StringView("at"));
    u.stale = lenientBool(o, QLatin1StringView("stale"));
    return u;
}

DeskUsage DeskUsage::decode(const QByteArray& bytes) {
    return fromJson(parse(bytes));
}

QCoro::Task<DeskUsage> DeskUsage::load(QuorbSession& session, CancelToken cancel) {
    if (session.isMock()) {
        const double t = WallClock::now();
        // The made-up reset lies three days ahead: 3 × 86400 = 259200 seconds.
        co_return DeskUsage{37, t + 259200, t, false};
    }
    const QByteArray bytes = co_await session.get(QStringLiteral("desk/api/usage"), {}, cancel);
    co_return decode(bytes);
}

} // namespace quorb
