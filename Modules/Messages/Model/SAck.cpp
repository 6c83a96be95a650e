/*
 * Decodes the reply to a command, accepting an object without either key but failing on bytes that
 * hold no JSON object.
 */
#include "SAck.h"

#include "RecordReader.h"

namespace quorb::messages {

SAck SAck::decode(const QJsonValue& value, const QString& path) {
    const RecordReader r(value, path);
    return SAck{r.optionalString(QLatin1StringView("conversationId")),
                r.optionalString(QLatin1StringView("messageId"))};
}

SAck SAck::fromJson(const QByteArray& bytes) {
    return decode(RecordReader::parse(bytes));
}

} // namespace quorb::messages
