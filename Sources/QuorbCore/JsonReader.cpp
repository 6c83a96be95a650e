#include "JsonReader.h"

#include "DecodeError.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace quorb::json {

void fail(QLatin1StringView record, QLatin1StringView key, QLatin1StringView problem) {
    QString text = record;
    if (!key.isEmpty())
        text += QStringLiteral(" \"") + key + QLatin1Char('"');
    throw DecodeError(text + QLatin1Char(' ') + problem);
}

QJsonValue parse(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError(QStringLiteral("not JSON: ") + error.errorString());
    // A document that is not an object fails in the record's own reader.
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

QJsonObject object(QJsonValueConstRef value, QLatin1StringView record) {
    if (!value.isObject())
        fail(record, {}, QLatin1StringView("is not an object"));
    return value.toObject();
}

std::optional<qint64> integer(QJsonValueConstRef value) {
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

} // namespace quorb::json
