/*
 * Reads one friend's presence, where `username` is required and the rest may be missing.
 */
#include "Seen.h"

#include "RecordReader.h"

namespace quorb::messages {

Seen Seen::decode(const QJsonValue& value, const QString& path) {
    const RecordReader r(value, path);
    Seen s;
    s.username = r.string(QLatin1StringView("username"));
    s.status = r.optionalString(QLatin1StringView("status"));
    s.place = r.optionalString(QLatin1StringView("place"));
    // Kept apart from the value, as an unset `section` alone could not tell a null from a missing
    // key.
    s.hasSection = r.has(QLatin1StringView("section"));
    s.section = r.optionalString(QLatin1StringView("section"));
    s.game = r.optionalString(QLatin1StringView("game"));
    return s;
}

} // namespace quorb::messages
