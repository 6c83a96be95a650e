/*
 * Converts a game invitation to and from JSON, with the sender handled by `SPerson`. The kind is
 * taken as any text, so an unknown one does not fail.
 */
#include "SInvite.h"

#include "RecordReader.h"

namespace quorb::messages {

SInvite SInvite::decode(const QJsonValue& value, const QString& path) {
    const RecordReader r(value, path);
    SInvite i;
    i.id = r.string(QLatin1StringView("id"));
    i.kind = r.string(QLatin1StringView("kind"));
    i.game = r.string(QLatin1StringView("game"));
    i.title = r.string(QLatin1StringView("title"));
    i.url = r.string(QLatin1StringView("url"));
    i.detail = r.optionalString(QLatin1StringView("detail"));
    // The sender is fetched with `required`, so a missing or null one fails here, before
    // `SPerson::decode` runs. Errors inside it carry the "sender" path.
    i.sender = SPerson::decode(r.required(QLatin1StringView("sender")),
                               r.child(QLatin1StringView("sender")));
    i.at = r.number(QLatin1StringView("at"));
    return i;
}

QJsonObject SInvite::toJson() const {
    QJsonObject o{{QStringLiteral("id"), id},     {QStringLiteral("kind"), kind},
                  {QStringLiteral("game"), game}, {QStringLiteral("title"), title},
                  {QStringLiteral("url"), url},   {QStringLiteral("sender"), sender.toJson()},
                  {QStringLiteral("at"), at}};
    if (detail)
        o.insert(QStringLiteral("detail"), *detail);
    return o;
}

} // namespace quorb::messages
