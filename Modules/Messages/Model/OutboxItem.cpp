/*
 * Converts outbox items to and from the JSON array they are kept in. Reading goes from
 * `listFromJson` through `decodeList` to `decode` for each element, and writing goes from
 * `listToJson` to `toJson`. The two directions must agree on the keys, the state names and the
 * date offset, or a stored outbox no longer reads back.
 */
#include "OutboxItem.h"

#include "RecordReader.h"

#include <QJsonDocument>

#include <cmath>

namespace quorb::messages {

namespace {

// 2001-01-01 00:00:00 UTC in milliseconds since 1970.
constexpr qint64 referenceDateMs = 978307200000;
// Far beyond any real date, and well inside what QDateTime and 64-bit milliseconds can hold.
constexpr double maxSeconds = 1e11;

} // namespace

QString OutboxItem::stateName(State state) {
    switch (state) {
    case State::queued:
        return QStringLiteral("queued");
    case State::sending:
        return QStringLiteral("sending");
    case State::failed:
        return QStringLiteral("failed");
    }
    // Reached only by a value outside the three enumerators. The switch has no default, so a
    // compiler can warn when a new state is not handled.
    return QStringLiteral("queued");
}

OutboxItem::State OutboxItem::stateFrom(const QString& name) {
    if (name == QLatin1StringView("queued"))
        return State::queued;
    if (name == QLatin1StringView("sending"))
        return State::sending;
    if (name == QLatin1StringView("failed"))
        return State::failed;
    throw DecodeError(QStringLiteral("Unknown outbox state \"%1\".").arg(name));
}

OutboxItem OutboxItem::decode(const QJsonValue& value, const QString& path) {
    const RecordReader r(value, path);
    OutboxItem item;
    item.clientId = r.string(QLatin1StringView("clientId"));
    item.conversationId = r.string(QLatin1StringView("conversationId"));
    item.body = r.string(QLatin1StringView("body"));
    const double seconds = r.number(QLatin1StringView("createdAt"));
    // The check has to come before the rounding, because `llround` has no defined result for NaN
    // or for a value outside its range. At the limit, 1e11 seconds make 1e14 milliseconds, which
    // still fits.
    if (!std::isfinite(seconds) || std::abs(seconds) > maxSeconds)
        throw DecodeError(r.child(QLatin1StringView("createdAt")) +
                          QStringLiteral(": not a usable date."));
    // Rounds to the nearest millisecond, since a product with a fraction can land just below the
    // whole number. A stored 1.5 becomes 978307200000 + 1500 = 978307201500.
    item.createdAt = QDateTime::fromMSecsSinceEpoch(
        referenceDateMs + qint64(std::llround(seconds * 1000)), Qt::UTC);
    item.state = stateFrom(r.string(QLatin1StringView("state")));
    item.error = r.optionalString(QLatin1StringView("error"));
    return item;
}

QJsonObject OutboxItem::toJson() const {
    // Divides as a double to keep the milliseconds: 978307201500 gives 1.5, which `decode` turns
    // back into the same instant.
    const double seconds = double(createdAt.toMSecsSinceEpoch() - referenceDateMs) / 1000.0;
    QJsonObject o{{QStringLiteral("clientId"), clientId},
                  {QStringLiteral("conversationId"), conversationId},
                  {QStringLiteral("body"), body},
                  {QStringLiteral("createdAt"), seconds},
                  {QStringLiteral("state"), stateName(state)}};
    if (error)
        o.insert(QStringLiteral("error"), *error);
    return o;
}

QList<OutboxItem> OutboxItem::listFromJson(const QByteArray& bytes) {
    return decodeList<OutboxItem>(RecordReader::parseArray(bytes), QString(), OutboxItem::decode);
}

QByteArray OutboxItem::listToJson(const QList<OutboxItem>& items) {
    QJsonArray array;
    for (const OutboxItem& item : items)
        array.append(item.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace quorb::messages
