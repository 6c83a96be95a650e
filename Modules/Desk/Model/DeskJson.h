#pragma once

// Small readers shared by the Desk records. The strict ones throw `DeskDecodeError`; the
// lenient ones turn an unusable value into nothing.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>

#include <optional>

namespace quorb::deskjson {

[[noreturn]] void fail(QLatin1StringView record, QLatin1StringView key, QLatin1StringView problem);

// The document in `bytes`; throws when it is not JSON.
QJsonValue parse(const QByteArray& bytes);

// The value as a JSON object; throws when it is anything else.
QJsonObject object(const QJsonValue& value, QLatin1StringView record);

// The value as a whole number in 64 bits, or nothing (fractions, text and overflow included).
std::optional<qint64> integer(const QJsonValue& value);

// Strict: a missing key or null throws for the required forms and gives nothing for the
// optional ones; a value of another type always throws.
QString requiredString(const QJsonObject& o, QLatin1StringView key, QLatin1StringView record);
std::optional<QString> optionalString(const QJsonObject& o, QLatin1StringView key,
                                      QLatin1StringView record);
qint64 requiredInteger(const QJsonObject& o, QLatin1StringView key, QLatin1StringView record);
std::optional<qint64> optionalInteger(const QJsonObject& o, QLatin1StringView key,
                                      QLatin1StringView record);
double requiredNumber(const QJsonObject& o, QLatin1StringView key, QLatin1StringView record);
QJsonArray requiredArray(const QJsonObject& o, QLatin1StringView key, QLatin1StringView record);

// Lenient: anything but the wanted type gives nothing (or false).
std::optional<QString> lenientString(const QJsonValue& value);
std::optional<double> lenientNumber(const QJsonValue& value);
bool lenientBool(const QJsonValue& value);

// Seconds since 1970 now, with the clock's full precision.
double now();

} // namespace quorb::deskjson
