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

// A value looked up under a key: nothing when the object lacks the key; present (also when
// null) when it has it.
using Found = std::optional<QJsonValueConstRef>;

// The value under `key`, if the object has the key (also when it is null).
inline Found find(const QJsonObject& o, QLatin1StringView key) {
    const auto it = o.constFind(key);
    if (it == o.constEnd())
        return std::nullopt;
    return *it;
}

// Looks up the keys of one object, each key at most once. A key search is the dearest step of
// decoding; since an object's keys are unique, once as many keys were found as it holds every
// other key is known to be absent without a search. Readers look the common keys up first.
class Fields {
public:
    explicit Fields(const QJsonObject& o)
        : m_object(o)
        , m_left(o.size()) {}

    // Must not be asked for the same key twice.
    Found find(QLatin1StringView key) {
        if (m_left == 0)
            return std::nullopt;
        const auto it = m_object.constFind(key);
        if (it == m_object.constEnd())
            return std::nullopt;
        --m_left;
        return *it;
    }

private:
    const QJsonObject& m_object;
    qsizetype m_left;
};

// Strict: a missing key or null throws for the required forms and gives nothing for the
// optional ones; a value of another type always throws. `key` only names the field in the error.
QString requiredString(const Found& v, QLatin1StringView key, QLatin1StringView record);
std::optional<QString> optionalString(const Found& v, QLatin1StringView key,
                                      QLatin1StringView record);
qint64 requiredInteger(const Found& v, QLatin1StringView key, QLatin1StringView record);
std::optional<qint64> optionalInteger(const Found& v, QLatin1StringView key,
                                      QLatin1StringView record);
double requiredNumber(const Found& v, QLatin1StringView key, QLatin1StringView record);
QJsonArray requiredArray(const Found& v, QLatin1StringView key, QLatin1StringView record);

// Lenient: a missing key or anything but the wanted type gives nothing (or false).
std::optional<QString> lenientString(const Found& v);
std::optional<double> lenientNumber(const Found& v);
bool lenientBool(const Found& v);

// The same, looking `key` up in `o`.
inline QString requiredString(const QJsonObject& o, QLatin1StringView key,
                              QLatin1StringView record) {
    return requiredString(find(o, key), key, record);
}
inline std::optional<QString> optionalString(const QJsonObject& o, QLatin1StringView key,
                                             QLatin1StringView record) {
    return optionalString(find(o, key), key, record);
}
inline qint64 requiredInteger(const QJsonObject& o, QLatin1StringView key,
                              QLatin1StringView record) {
    return requiredInteger(find(o, key), key, record);
}
inline std::optional<qint64> optionalInteger(const QJsonObject& o, QLatin1StringView key,
                                             QLatin1StringView record) {
    return optionalInteger(find(o, key), key, record);
}
inline double requiredNumber(const QJsonObject& o, QLatin1StringView key,
                             QLatin1StringView record) {
    return requiredNumber(find(o, key), key, record);
}
inline QJsonArray requiredArray(const QJsonObject& o, QLatin1StringView key,
                                QLatin1StringView record) {
    return requiredArray(find(o, key), key, record);
}
inline std::optional<QString> lenientString(const QJsonObject& o, QLatin1StringView key) {
    return lenientString(find(o, key));
}
inline std::optional<double> lenientNumber(const QJsonObject& o, QLatin1StringView key) {
    return lenientNumber(find(o, key));
}
inline bool lenientBool(const QJsonObject& o, QLatin1StringView key) {
    return lenientBool(find(o, key));
}

// Seconds since 1970 now, with the clock's full precision.
double now();

} // namespace quorb::deskjson
