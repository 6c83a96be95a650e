/*
 * Converts a friend's presence to and from JSON. All three texts are required, the subject too,
 * unlike in `SPerson`, and the status is kept as it comes, without a check against known values.
 */
#include "SPresence.h"

#include "RecordReader.h"

namespace quorb::messages {

SPresence SPresence::decode(const QJsonValue& value, const QString& path) {
    const RecordReader r(value, path);
    return SPresence{r.string(QLatin1StringView("subject")),
                     r.string(QLatin1StringView("username")),
                     r.string(QLatin1StringView("status"))};
}

QJsonObject SPresence::toJson() const {
    return QJsonObject{{QStringLiteral("subject"), subject},
                       {QStringLiteral("username"), username},
                       {QStringLiteral("status"), status}};
}

} // namespace quorb::messages
