/*
 * Reads the fields of one JSON object by key, leaving the type checks to the shared `json`
 * functions and handing them a record name for their errors. The constructor fixes the object and
 * its path. Decoders of nested values take the path for the next level from `child`, so a failure
 * deep inside still names its place.
 */
#include "RecordReader.h"

namespace quorb::messages {

// An empty path stands for the top level and is reported as "reply". The object is read in the
// body, not in the initializer list, because `m_object` is declared before `m_record` and
// `record()` needs the finished name.
RecordReader::RecordReader(const QJsonValue& value, const QString& path)
    : m_path(path)
    , m_record(path.isEmpty() ? QByteArray("reply") : path.toUtf8()) {
    m_object = json::object(value, record());
}

// Checks presence but not type, for callers that pass the value to another decoder. Missing and
// null both fail, and the error tells them apart.
QJsonValue RecordReader::required(QLatin1StringView key) const {
    const json::Found v = json::find(m_object, key);
    if (!v || v->isNull())
        json::fail(record(), key, json::missingOr(v.has_value(), "is null"));
    return QJsonValue(*v);
}

std::optional<QJsonValue> RecordReader::optional(QLatin1StringView key) const {
    const json::Found v = json::find(m_object, key);
    if (!v || v->isNull())
        return std::nullopt;
    return QJsonValue(*v);
}

QString RecordReader::string(QLatin1StringView key) const {
    return json::requiredString(m_object, key, record());
}

std::optional<QString> RecordReader::optionalString(QLatin1StringView key) const {
    return json::optionalString(m_object, key, record());
}

qint64 RecordReader::integer(QLatin1StringView key) const {
    return json::requiredInteger(m_object, key, record());
}

double RecordReader::number(QLatin1StringView key) const {
    return json::requiredNumber(m_object, key, record());
}

bool RecordReader::boolean(QLatin1StringView key) const {
    return json::requiredBool(json::find(m_object, key), key, record());
}

QJsonArray RecordReader::array(QLatin1StringView key) const {
    return json::requiredArray(m_object, key, record());
}

// Missing and null are sorted out first, so the strict check sees only a present value and still
// rejects one of another type.
std::optional<QJsonArray> RecordReader::optionalArray(QLatin1StringView key) const {
    const json::Found v = json::find(m_object, key);
    if (!v || v->isNull())
        return std::nullopt;
    return json::requiredArray(v, key, record());
}

QJsonObject RecordReader::object(QLatin1StringView key) const {
    return json::requiredObject(json::find(m_object, key), key, record());
}

// Builds the path of a nested value: "events[2]" and "seq" give "events[2].seq". With an empty
// path the key stands alone, without a leading dot.
QString RecordReader::child(QLatin1StringView key) const {
    return m_path.isEmpty() ? QString(key) : m_path + QLatin1Char('.') + key;
}

QJsonValue RecordReader::parse(const QByteArray& bytes) {
    const QJsonValue value = json::parse(bytes);
    if (!value.isObject())
        json::fail(QLatin1StringView("reply"), {}, QLatin1StringView("is not a JSON object"));
    return value;
}

QJsonArray RecordReader::parseArray(const QByteArray& bytes) {
    const QJsonValue value = json::parse(bytes);
    if (!value.isArray())
        json::fail(QLatin1StringView("file"), {}, QLatin1StringView("is not a JSON array"));
    return value.toArray();
}

} // namespace quorb::messages
