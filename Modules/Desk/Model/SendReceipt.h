#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace quorb {

// The service's answer to a send. Read leniently except for its "id".
struct SendReceipt {
    QString id;
    // Seconds since 1970.
    double at = 0;
    // The service queued the message because the lead was busy.
    bool queued = false;

    // Throws `DecodeError` when the value is not an object or "id" is not text. A missing
    // or unusable "at" gives the time of decoding.
    static SendReceipt fromJson(const QJsonValue& value);
    static SendReceipt fromJson(const QJsonObject& o);
    static SendReceipt decode(const QByteArray& bytes);

    friend bool operator==(const SendReceipt&, const SendReceipt&) = default;
};

} // namespace quorb
