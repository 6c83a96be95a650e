#pragma once

#include "DecodeError.h"
#include "JsonReader.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace quorb::messages {

using quorb::DecodeError;

// The social records' view of the shared strict reader (JsonReader.h): one JSON object, read
// key by key, its errors naming where in the reply the object sits. A required field must be
// present, not null and of its type; an optional one may be missing or null but is checked
// when present. Failures throw `DecodeError`.
class RecordReader {
public:
    RecordReader(const QJsonValue& value, const QString& path);

    QString string(QLatin1StringView key) const;
    std::optional<QString> optionalString(QLatin1StringView key) const;
    qint64 integer(QLatin1StringView key) const;
    double number(QLatin1StringView key) const;
    bool boolean(QLatin1StringView key) const;
    QJsonArray array(QLatin1StringView key) const;
    std::optional<QJsonArray> optionalArray(QLatin1StringView key) const;
    QJsonObject object(QLatin1StringView key) const;
    QJsonValue required(QLatin1StringView key) const;
    // The value under `key`, or nothing when the key is missing or null.
    std::optional<QJsonValue> optional(QLatin1StringView key) const;
    bool has(QLatin1StringView key) const { return m_object.contains(key); }

    QString child(QLatin1StringView key) const;

    // The top-level value of a reply: it must be JSON and an object.
    static QJsonValue parse(const QByteArray& bytes);
    // The top level of a file that holds one JSON array.
    static QJsonArray parseArray(const QByteArray& bytes);

private:
    QLatin1StringView record() const { return QLatin1StringView(m_record); }

    QJsonObject m_object;
    QString m_path;
    QByteArray m_record; // the path as the shared reader's record name
};

// Decodes every element of `array` with `decode(value, path)`; one failure fails the whole list.
template <class T, class F>
QList<T> decodeList(const QJsonArray& array, const QString& path, F decode) {
    QList<T> result;
    result.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i)
        result.append(
            decode(array.at(i), path + QLatin1Char('[') + QString::number(i) + QLatin1Char(']')));
    return result;
}

} // namespace quorb::messages
