#pragma once

// The strict JSON field reader every decoder of outside bytes uses (service replies, cached
// files). The strict readers throw `DecodeError` naming the record and key; the lenient ones turn
// an unusable value into nothing. Values are read in place (through `QJsonValueConstRef`) rather
// than copied out, which keeps decoding close to the cost of the parse itself.
//
// Typical use (the record's name only labels errors):
//     constexpr QLatin1StringView record("item");
//     const QJsonObject o = json::object(json::parse(bytes), record);
//     item.id = json::requiredString(o, QLatin1StringView("id"), record);
//     item.note = json::optionalString(o, QLatin1StringView("note"), record); // absent, null: none
// A reader of many keys per object can look each key up once through `json::Fields`.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>

#include <optional>
#include <utility>

namespace quorb::json {

// Throws `DecodeError` with the text `<record> "<key>" <problem>` (no key part when empty).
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

// `find` for any object type: another object type (a quick reader of its own) brings its own
// `lookUp`, found by its namespace.
template <class Object> auto lookUp(const Object& o, QLatin1StringView key) {
    return find(o, key);
}

// Looks up the keys of one object, each key at most once. A key search is the dearest step of
// decoding; since an object's keys are unique, once as many keys were found as it holds every
// other key is known to be absent without a search. Readers look the common keys up first.
// Works on QJsonObject and on any object type with a `lookUp` of its own.
template <class Object> class Fields {
public:
    explicit Fields(const Object& o)
        : m_object(o)
        , m_left(o.size()) {}

    // Must not be asked for the same key twice.
    auto find(QLatin1StringView key) -> decltype(lookUp(std::declval<const Object&>(), key)) {
        if (m_left == 0)
            return std::nullopt;
        auto found = lookUp(m_object, key);
        if (found)
            --m_left;
        return found;
    }

private:
    const Object& m_object;
    qsizetype m_left;
};

inline QLatin1StringView missingOr(bool found, const char* problem) {
    return found ? QLatin1StringView(problem) : QLatin1StringView("is missing");
}

// The readers below take a looked-up value (`Found`, or another object type's own) so that
// each rule is written once for all.

// Strict: a missing key or null throws for the required forms and gives nothing for the
// optional ones; a value of another type always throws. `key` only names the field in the error.
template <class Value>
QString requiredString(const std::optional<Value>& v, QLatin1StringView key,
                       QLatin1StringView record) {
    if (!v || !v->isString())
        fail(record, key, missingOr(v.has_value(), "is not text"));
    return v->toString();
}

template <class Value>
std::optional<QString> optionalString(const std::optional<Value>& v, QLatin1StringView key,
                                      QLatin1StringView record) {
    if (!v || v->isNull())
        return std::nullopt;
    if (!v->isString())
        fail(record, key, QLatin1StringView("is not text"));
    return v->toString();
}

template <class Value>
qint64 requiredInteger(const std::optional<Value>& v, QLatin1StringView key,
                       QLatin1StringView record) {
    const std::optional<qint64> n = v ? integer(*v) : std::nullopt;
    if (!n)
        fail(record, key, missingOr(v.has_value(), "is not an integer"));
    return *n;
}

template <class Value>
std::optional<qint64> optionalInteger(const std::optional<Value>& v, QLatin1StringView key,
                                      QLatin1StringView record) {
    if (!v || v->isNull())
        return std::nullopt;
    const std::optional<qint64> n = integer(*v);
    if (!n)
        fail(record, key, QLatin1StringView("is not an integer"));
    return n;
}

template <class Value>
double requiredNumber(const std::optional<Value>& v, QLatin1StringView key,
                      QLatin1StringView record) {
    if (!v || !v->isDouble())
        fail(record, key, missingOr(v.has_value(), "is not a number"));
    return v->toDouble();
}

template <class Value>
bool requiredBool(const std::optional<Value>& v, QLatin1StringView key, QLatin1StringView record) {
    if (!v || !v->isBool())
        fail(record, key, missingOr(v.has_value(), "is not a Boolean"));
    return v->toBool();
}

template <class Value>
auto requiredObject(const std::optional<Value>& v, QLatin1StringView key, QLatin1StringView record)
    -> decltype(v->toObject()) {
    if (!v || !v->isObject())
        fail(record, key, missingOr(v.has_value(), "is not an object"));
    return v->toObject();
}

template <class Value>
auto optionalObject(const std::optional<Value>& v, QLatin1StringView key, QLatin1StringView record)
    -> std::optional<decltype(v->toObject())> {
    if (!v || v->isNull())
        return std::nullopt;
    if (!v->isObject())
        fail(record, key, QLatin1StringView("is not an object"));
    return v->toObject();
}

template <class Value>
auto requiredArray(const std::optional<Value>& v, QLatin1StringView key, QLatin1StringView record)
    -> decltype(v->toArray()) {
    if (!v || !v->isArray())
        fail(record, key, missingOr(v.has_value(), "is not a list"));
    return v->toArray();
}

// Lenient: a missing key or anything but the wanted type gives nothing (or false).
template <class Value> std::optional<QString> lenientString(const std::optional<Value>& v) {
    if (!v || !v->isString())
        return std::nullopt;
    return v->toString();
}

template <class Value> std::optional<double> lenientNumber(const std::optional<Value>& v) {
    if (!v || !v->isDouble())
        return std::nullopt;
    return v->toDouble();
}

template <class Value> bool lenientBool(const std::optional<Value>& v) {
    return v && v->isBool() && v->toBool();
}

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
inline bool requiredBool(const QJsonObject& o, QLatin1StringView key, QLatin1StringView record) {
    return requiredBool(find(o, key), key, record);
}
inline QJsonObject requiredObject(const QJsonObject& o, QLatin1StringView key,
                                  QLatin1StringView record) {
    return requiredObject(find(o, key), key, record);
}
inline std::optional<QJsonObject> optionalObject(const QJsonObject& o, QLatin1StringView key,
                                                 QLatin1StringView record) {
    return optionalObject(find(o, key), key, record);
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

} // namespace quorb::json
