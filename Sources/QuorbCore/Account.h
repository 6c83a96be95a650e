#pragma once

#include <QJsonValue>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

namespace quorb {

// The signed-in user as the service describes it. Built leniently from the service's JSON.
class Account {
public:
    // When `apps` is absent, the apps are the flags whose value is true.
    Account(QString username, QString name, QMap<QString, bool> flags,
            std::optional<QSet<QString>> apps = std::nullopt,
            std::optional<QUrl> picture = std::nullopt);

    // From the value under "user" of the "account/api/me" reply (undefined when missing);
    // nothing when there is no usable user record. The picture lives under `origin`.
    static std::optional<Account> fromUser(const QJsonValue& user, const QString& origin);
    static std::optional<Account> fromUser(const QJsonValue& user);

    // From the whole "account/api/apps" reply (undefined when its body did not parse).
    static std::optional<QSet<QString>> appsFrom(const QJsonValue& reply);

    QString username;
    QString name;
    QMap<QString, bool> flags;
    QSet<QString> apps;
    std::optional<QUrl> picture;

    friend bool operator==(const Account&, const Account&) = default;
};

} // namespace quorb
