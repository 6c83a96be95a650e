#pragma once

// Small readers shared by the Desk records. The strict ones throw `DeskDecodeError`; the
// lenient ones turn an unusable value into nothing. They read values in place (through
// `QJsonValueConstRef`) rather than copying each one out, which keeps decoding close to the cost
// of the parse itself.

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
QJsonObject object(QJsonValueConstRef value, QLatin1StringView record);

// The value as a whole number in 64 bits, or nothing (fractions, text and overflow included).
std::optional<qint64> integer(QJsonValueConstRef value);

// The value under `key`, if the object has the key (also when it is null).
inline std::optional<QJsonValueConstRef> find(const QJsonObject& o, QLatin1StringView key) {
    const auto it = o.constFind(key);
    if (it == o.constEnd())
        return std::nullopt;
    return *it;
}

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

// Lenient: a missing key or anything but the wanted type gives nothing (or false).
std::optional<QString> lenientString(const QJsonObject& o, QLatin1StringView key);
std::optional<double> lenientNumber(const QJsonObject& o, QLatin1StringView key);
bool lenientBool(const QJsonObject& o, QLatin1StringView key);

// Seconds since 1970 now, with the clock's full precision.
double now();

} // namespace quorb::deskjson
