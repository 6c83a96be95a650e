/*
 * Parses the recorded request on demand: headers, cookies, query items and the JSON body are
 * worked out from the stored fields at each call and nothing is cached. The single-value lookups
 * return the first match, those for cookies and query items after building the whole list.
 */
#include "StandInRequest.h"

#include <QJsonDocument>
#include <QUrl>

namespace quorb::standin {

QByteArray Request::header(const QByteArray& name) const {
    // A header that is present with a null value comes back empty but not null, because
    // hasHeader() tells absence by isNull() alone.
    for (const Header& h : headers)
        if (h.name.compare(name, Qt::CaseInsensitive) == 0)
            return h.value.isNull() ? QByteArray("") : h.value;
    return {};
}

QList<QByteArray> Request::headerValues(const QByteArray& name) const {
    QList<QByteArray> values;
    for (const Header& h : headers)
        if (h.name.compare(name, Qt::CaseInsensitive) == 0)
            values.append(h.value);
    return values;
}

QList<std::pair<QByteArray, QByteArray>> Request::cookies() const {
    QList<std::pair<QByteArray, QByteArray>> result;
    for (const QByteArray& line : headerValues("Cookie")) {
        for (const QByteArray& part : line.split(';')) {
            const QByteArray item = part.trimmed();
            if (item.isEmpty())
                continue;
            // Only the first "=" divides, so "a=b=c" gives the name "a" and the value "b=c".
            const auto eq = item.indexOf('=');
            if (eq < 0)
                result.append({item, QByteArray()});
            else
                result.append({item.left(eq), item.mid(eq + 1)});
        }
    }
    return result;
}

std::optional<QByteArray> Request::cookie(const QByteArray& name) const {
    for (const auto& [n, v] : cookies())
        if (n == name)
            return v;
    return std::nullopt;
}

QList<std::pair<QString, std::optional<QString>>> Request::queryItems() const {
    QList<std::pair<QString, std::optional<QString>>> items;
    if (!hasQuery)
        return items;
    for (const QByteArray& part : query.split('&')) {
        if (part.isEmpty())
            continue;
        // Splitting comes before decoding, so an encoded separator stays inside its value:
        // "a=1%262" gives "1&2" and not a second item. A "+" is not turned into a space.
        const auto eq = part.indexOf('=');
        const auto decode = [](const QByteArray& raw) { return QUrl::fromPercentEncoding(raw); };
        if (eq < 0)
            items.append({decode(part), std::nullopt});
        else
            items.append({decode(part.left(eq)), decode(part.mid(eq + 1))});
    }
    return items;
}

std::optional<QString> Request::queryValue(const QString& name) const {
    for (const auto& [key, value] : queryItems()) {
        if (key == name)
            return value.value_or(QString());
    }
    return std::nullopt;
}

QJsonObject Request::json() const {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    return document.isObject() ? document.object() : QJsonObject();
}

} // namespace quorb::standin
