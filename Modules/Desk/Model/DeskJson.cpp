#include "DeskJson.h"

#include "DeskDecodeError.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <chrono>

namespace quorb::deskjson {

void fail(QLatin1StringView record, QLatin1StringView key, QLatin1StringView problem) {
    QString text = record;
    if (!key.isEmpty())
        text += QStringLiteral(" \"") + key + QLatin1Char('"');
    throw DeskDecodeError(text + QLatin1Char(' ') + problem);
}

QJsonValue parse(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw DeskDecodeError(QStringLiteral("not JSON: ") + error.errorString());
    // Every Desk reply is an object; any other document fails in the record's own reader.
    if (doc.isObject())
        return doc.object();
    if (doc.isArray())
        return doc.array();
    return {};
}

QJsonObject object(const QJsonValue& value, QLatin1StringView record) {
    if (!value.isObject())
        fail(record, {}, QLatin1StringView("is not an object"));
    return value.toObject();
}

std::optional<qint64> integer(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    // toInteger answers its default for anything that is not a whole number in range; two
    // different defaults tell that apart from a real value.
    const qint64 a = value.toInteger(0);
    if (a != 0)
        return a;
    if (value.toInteger(1) == 1)
        return std::nullopt;
    return 0;
}

QString requiredString(const QJsonObject& o, QLatin1StringView key, QLatin1StringView record) {
    const QJsonValue v = o.value(key);
    if (!v.isString())
        fail(record, key,
             v.isUndefined() ? QLatin1StringView("is missing") : QLatin1StringView("is not text"));
    return v.toString();
}

std::optional<QString> optionalString(const QJsonObject& o, QLatin1StringView key,
                                      QLatin1StringView record) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        fail(record, key, QLatin1StringView("is not text"));
    return v.toString();
}

qint64 requiredInteger(const QJsonObject& o, QLatin1StringView key, QLatin1StringView record) {
    const QJsonValue v = o.value(key);
    const auto n = integer(v);
    if (!n)
        fail(record, key,
             v.isUndefined() ? QLatin1StringView("is missing")
                             : QLatin1StringView("is not an integer"));
    return *n;
}

std::optional<qint64> optionalInteger(const QJsonObject& o, QLatin1StringView key,
                                      QLatin1StringView record) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    const auto n = integer(v);
    if (!n)
        fail(record, key, QLatin1StringView("is not an integer"));
    return n;
}

double requiredNumber(const QJsonObject& o, QLatin1StringView key, QLatin1StringView record) {
    const QJsonValue v = o.value(key);
    if (!v.isDouble())
        fail(record, key,
             v.isUndefined() ? QLatin1StringView("is missing")
                             : QLatin1StringView("is not a number"));
    return v.toDouble();
}

QJsonArray requiredArray(const QJsonObject& o, QLatin1StringView key, QLatin1StringView record) {
    const QJsonValue v = o.value(key);
    if (!v.isArray())
        fail(record, key,
             v.isUndefined() ? QLatin1StringView("is missing")
                             : QLatin1StringView("is not a list"));
    return v.toArray();
}

std::optional<QString> lenientString(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<double> lenientNumber(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

bool lenientBool(const QJsonValue& value) {
    return value.isBool() && value.toBool();
}

double now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace quorb::deskjson
