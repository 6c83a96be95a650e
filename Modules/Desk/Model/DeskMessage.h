#pragma once

#include "Delivery.h"
#include "DeskActivity.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace quorb {

// One message of the Desk conversation. Read leniently (only a non-object or an unusable id
// fails); written only into the page cache, in exactly the form `toJson()` gives.
// Times are seconds since 1970.
struct DeskMessage {
    QString id;
    QString speaker;
    QString text;
    std::optional<double> at;
    std::optional<QString> replyTo;
    // Set only on the user's own messages.
    std::optional<Delivery> delivery;
    std::optional<QString> sendId;
    std::optional<QString> clientId;
    std::optional<double> sentAt;
    std::optional<double> deliveredAt;
    std::optional<double> readAt;
    bool pending = false;
    // Local only: delivered long ago but never settled. Never read or written.
    bool lost = false;
    // Local only: stable identity across a change of `id`. Never read or written.
    QString key;
    std::optional<QString> kind;
    std::optional<DeskActivity> activity;

    DeskMessage() = default;
    // `key` defaults to `sendId` when given, else to `id`.
    DeskMessage(QString id, QString speaker, QString text, std::optional<double> at = {},
                std::optional<QString> replyTo = {}, std::optional<Delivery> delivery = {},
                std::optional<QString> sendId = {}, std::optional<QString> clientId = {},
                bool pending = false, std::optional<QString> key = {});

    bool own() const { return delivery.has_value(); }
    bool isActivity() const { return kind == QLatin1StringView("activity"); }

    // Throws `DecodeError` when the value is not an object or "id" is neither text nor an
    // integer; every other field falls back to its default.
    static DeskMessage fromJson(const QJsonValue& value);
    static DeskMessage fromJson(const QJsonObject& o);
    QJsonObject toJson() const;

    friend bool operator==(const DeskMessage&, const DeskMessage&) = default;
};

} // namespace quorb
