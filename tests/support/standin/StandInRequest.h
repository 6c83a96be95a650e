#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <utility>

namespace quorb::standin {

struct Header {
    QByteArray name;
    QByteArray value;
};

// One request as the stand-in received it.
struct Request {
    int id = 0; // in order of arrival, from 1
    QByteArray method;
    QString path;     // as sent, still percent-encoded, without the leading "/"
    QByteArray query; // as sent, without the "?"; empty when the target had none
    bool hasQuery = false;
    QList<Header> headers; // in order, names as sent
    QByteArray body;

    // The first value of the header `name` (any case), or a null array when absent.
    QByteArray header(const QByteArray& name) const;
    QList<QByteArray> headerValues(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const { return !header(name).isNull(); }
    int headerCount(const QByteArray& name) const { return int(headerValues(name).size()); }

    // The cookies of the "Cookie" header, in order.
    QList<std::pair<QByteArray, QByteArray>> cookies() const;
    std::optional<QByteArray> cookie(const QByteArray& name) const;

    // The query items, decoded; a name without "=" has no value.
    QList<std::pair<QString, std::optional<QString>>> queryItems() const;
    // The first value of the named query item: empty for a name without "=", none when absent.
    std::optional<QString> queryValue(const QString& name) const;

    // The body as a JSON object; empty when it is not one.
    QJsonObject json() const;
};

} // namespace quorb::standin
