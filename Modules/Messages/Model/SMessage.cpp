/*
 * Converts a message to and from JSON. Only the client id and the body may be absent; any other
 * field that is missing or null fails the message, and with it the list or conversation being
 * decoded around it.
 */
#include "SMessage.h"

#include "RecordReader.h"

namespace quorb::messages {

SMessage SMessage::decode(const QJsonValue& value, const QString& path) {
    const RecordReader r(value, path);
    SMessage m;
    m.id = r.string(QLatin1StringView("id"));
    m.conversationId = r.string(QLatin1StringView("conversationId"));
    m.ordinal = r.integer(QLatin1StringView("ordinal"));
    m.author = r.string(QLatin1StringView("author"));
    // When this stays empty, `key()` falls back to the id, so a missing client id must not turn
    // into an empty text.
    m.clientId = r.optionalString(QLatin1StringView("clientId"));
    m.body = r.optionalString(QLatin1StringView("body"));
    m.at = r.number(QLatin1StringView("at"));
    m.deleted = r.boolean(QLatin1StringView("deleted"));
    m.revision = r.integer(QLatin1StringView("revision"));
    m.status = r.string(QLatin1StringView("status"));
    return m;
}

QJsonObject SMessage::toJson() const {
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("conversationId"), conversationId},
                  {QStringLiteral("ordinal"), ordinal},
                  {QStringLiteral("author"), author},
                  {QStringLiteral("at"), at},
                  {QStringLiteral("deleted"), deleted},
                  {QStringLiteral("revision"), revision},
                  {QStringLiteral("status"), status}};
    // Written only when present, so that reading the object back leaves the field empty and
    // `key()` gives the same result.
    if (clientId)
        o.insert(QStringLiteral("clientId"), *clientId);
    if (body)
        o.insert(QStringLiteral("body"), *body);
    return o;
}

} // namespace quorb::messages
