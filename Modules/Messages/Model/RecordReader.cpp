#include "RecordReader.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariant>

#include <cmath>

namespace quorb::messages {

namespace {

// An integral JSON number that fits 64 bits. Qt keeps integers written without a fraction
// exactly; a whole double such as 3.0 counts too.
std::optional<qint64> integerOf(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double d = value.toDouble();
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (!std::isfinite(d) || std::trunc(d) != d || d < -limit || d >= limit)
        return std::nullopt;
    return qint64(d);
}

} // namespace

RecordReader::RecordReader(const QJsonValue& value, QString path)
    : m_path(std::move(path)) {
    if (!value.isObject())
        throw DecodeError(where() + QStringLiteral("expected an object."));
    m_object = value.toObject();
}

QJsonValue RecordReader::required(QLatin1StringView key) const {
    const QJsonValue v = m_object.value(key);
    if (v.isUndefined())
        throw DecodeError(where() + QStringLiteral("no value for \"%1\".").arg(key));
    if (v.isNull())
        throw DecodeError(where() + QStringLiteral("\"%1\" is null.").arg(key));
    return v;
}

std::optional<QJsonValue> RecordReader::optional(QLatin1StringView key) const {
    const QJsonValue v = m_object.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return v;
}

QString RecordReader::string(QLatin1StringView key) const {
    const QJsonValue v = required(key);
    if (!v.isString())
        mismatch(key, "a string");
    return v.toString();
}

std::optional<QString> RecordReader::optionalString(QLatin1StringView key) const {
    const auto v = optional(key);
    if (!v)
        return std::nullopt;
    if (!v->isString())
        mismatch(key, "a string");
    return v->toString();
}

qint64 RecordReader::integer(QLatin1StringView key) const {
    const auto n = integerOf(required(key));
    if (!n)
        mismatch(key, "a 64-bit integer");
    return *n;
}

double RecordReader::number(QLatin1StringView key) const {
    const QJsonValue v = required(key);
    if (!v.isDouble())
        mismatch(key, "a number");
    return v.toDouble();
}

bool RecordReader::boolean(QLatin1StringView key) const {
    const QJsonValue v = required(key);
    if (!v.isBool())
        mismatch(key, "a boolean");
    return v.toBool();
}

QJsonArray RecordReader::array(QLatin1StringView key) const {
    const QJsonValue v = required(key);
    if (!v.isArray())
        mismatch(key, "an array");
    return v.toArray();
}

std::optional<QJsonArray> RecordReader::optionalArray(QLatin1StringView key) const {
    const auto v = optional(key);
    if (!v)
        return std::nullopt;
    if (!v->isArray())
        mismatch(key, "an array");
    return v->toArray();
}

QJsonObject RecordReader::object(QLatin1StringView key) const {
    const QJsonValue v = required(key);
    if (!v.isObject())
        mismatch(key, "an object");
    return v.toObject();
}

QString RecordReader::child(QLatin1StringView key) const {
    return m_path.isEmpty() ? QString(key) : m_path + QLatin1Char('.') + key;
}

QString RecordReader::item(QLatin1StringView key, qsizetype index) const {
    return child(key) + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

void RecordReader::mismatch(QLatin1StringView key, const char* expected) const {
    throw DecodeError(where() +
                      QStringLiteral("\"%1\" is not %2.").arg(key, QLatin1StringView(expected)));
}

QString RecordReader::where() const {
    return m_path.isEmpty() ? QString() : m_path + QStringLiteral(": ");
}

QJsonValue RecordReader::parse(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError(QStringLiteral("The reply is not JSON: ") + error.errorString() +
                          QStringLiteral("."));
    if (!document.isObject())
        throw DecodeError(QStringLiteral("The reply is not a JSON object."));
    return document.object();
}

QJsonArray RecordReader::parseArray(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError(QStringLiteral("Not JSON: ") + error.errorString() + QStringLiteral("."));
    if (!document.isArray())
        throw DecodeError(QStringLiteral("Not a JSON array."));
    return document.array();
}

} // namespace quorb::messages
