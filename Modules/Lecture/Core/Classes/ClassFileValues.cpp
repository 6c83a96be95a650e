#include "ClassFileValues.h"

#include "JsonReader.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <limits>

namespace quorb::lecture::ClassFileValues {

namespace {
// 2001-01-01 00:00:00 UTC in seconds since the Unix epoch.
constexpr qint64 referenceUnixSeconds = 978307200;
// About 285 000 years either way: far inside what QDateTime and a 64-bit millisecond count hold.
constexpr double maxSeconds = 9e12;
} // namespace

QString uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuid(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    // The whole text: "$" alone would also match before a final line break.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        "[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")));
    const QString text = value.toString();
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

QDateTime referenceDate() {
    return QDateTime::fromSecsSinceEpoch(referenceUnixSeconds, Qt::UTC);
}

QJsonValue date(const QDateTime& date) {
    const qint64 ms = date.toMSecsSinceEpoch() - referenceUnixSeconds * 1000;
    return QJsonValue(double(ms) / 1000.0);
}

std::optional<QDateTime> date(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const double seconds = value.toDouble();
    if (!std::isfinite(seconds) || std::fabs(seconds) > maxSeconds)
        return std::nullopt;
    const qint64 ms = std::llround(seconds * 1000.0) + referenceUnixSeconds * 1000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

QJsonValue number(float value) {
    if (!std::isfinite(value))
        return QJsonValue(double(value));
    // The shortest text that reads back as this float, read as a double: the file then shows
    // 0.70710677, not the float's full double expansion.
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    double widened = double(value);
    std::from_chars(buffer, written.ptr, widened);
    return QJsonValue(widened);
}

QUuid requiredUuid(const QJsonObject& o, QLatin1StringView key, QLatin1StringView record) {
    const json::Found found = json::find(o, key);
    const auto id = found ? uuid(QJsonValue(*found)) : std::nullopt;
    if (!id)
        json::fail(record, key, json::missingOr(found.has_value(), "is not a UUID"));
    return *id;
}

QDateTime requiredDate(const QJsonObject& o, QLatin1StringView key, QLatin1StringView record) {
    const json::Found found = json::find(o, key);
    const auto read = found ? date(QJsonValue(*found)) : std::nullopt;
    if (!read)
        json::fail(record, key, json::missingOr(found.has_value(), "is not a date"));
    return *read;
}

int requiredInt(const QJsonObject& o, QLatin1StringView key, QLatin1StringView record) {
    const qint64 number = json::requiredInteger(o, key, record);
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        json::fail(record, key, QLatin1StringView("is out of range"));
    return int(number);
}

} // namespace quorb::lecture::ClassFileValues
