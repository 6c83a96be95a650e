/*
 * Turns the service's JSON into account values, checking the type of each field it reads. Without
 * a non-empty object and a string username there is no account, while a bad name, picture or flags
 * value falls back on its own and leaves the rest intact. fromUser passes no app set, so the
 * constructor derives the apps from the flags; appsFrom reads a separate reply and touches no
 * account.
 */
#include "Account.h"

#include "ServiceOrigin.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace quorb {

Account::Account(QString username_, QString name_, QMap<QString, bool> flags_,
                 std::optional<QSet<QString>> apps_, std::optional<QUrl> picture_)
    : username(std::move(username_))
    , name(std::move(name_))
    , flags(std::move(flags_))
    , picture(std::move(picture_)) {
    // An empty set passed in is kept as it is; only an absent one falls back to the flags.
    if (apps_) {
        apps = std::move(*apps_);
    } else {
        // Reads the member, since flags_ has already been moved from. Flags {a: true, b: false}
        // give the apps {a}.
        for (auto it = flags.cbegin(); it != flags.cend(); ++it)
            if (it.value())
                apps.insert(it.key());
    }
}

std::optional<Account> Account::fromUser(const QJsonValue& user) {
    return fromUser(user, ServiceOrigin::current().base());
}

std::optional<Account> Account::fromUser(const QJsonValue& user, const QString& origin) {
    if (!user.isObject())
        return std::nullopt;
    const QJsonObject object = user.toObject();
    if (object.isEmpty())
        return std::nullopt;
    const QJsonValue usernameValue = object.value(QLatin1String("username"));
    if (!usernameValue.isString())
        return std::nullopt;
    const QString username = usernameValue.toString();

    const QJsonValue nameValue = object.value(QLatin1String("name"));
    const QString name =
        nameValue.isString() && !nameValue.toString().isEmpty() ? nameValue.toString() : username;

    std::optional<QUrl> picture;
    const QJsonValue pictureValue = object.value(QLatin1String("picture"));
    if (pictureValue.isObject()) {
        const QJsonValue id = pictureValue.toObject().value(QLatin1String("id"));
        // The whole text: "$" alone would also match before a final line break.
        static const QRegularExpression pattern(
            QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{32}")));
        // The id becomes part of a URL path, so only exactly 32 lowercase hex digits are accepted;
        // anything else leaves the picture unset.
        if (id.isString() && pattern.match(id.toString()).hasMatch())
            picture = QUrl(origin + QStringLiteral("/account/api/pic/") + id.toString());
    }

    QMap<QString, bool> flags;
    const QJsonValue flagsValue = object.value(QLatin1String("flags"));
    if (flagsValue.isObject()) {
        const QJsonObject flagsObject = flagsValue.toObject();
        // One value that is not a boolean discards the whole map: {a: true, b: 1} ends with no
        // flags, and therefore no apps, rather than with a alone.
        bool allBooleans = true;
        for (auto it = flagsObject.constBegin(); it != flagsObject.constEnd(); ++it) {
            if (!it.value().isBool()) {
                allBooleans = false;
                break;
            }
            flags.insert(it.key(), it.value().toBool());
        }
        if (!allBooleans)
            flags.clear();
    }
    return Account(username, name, flags, std::nullopt, picture);
}

// Absent and empty differ: a reply without an "apps" array gives nullopt, an empty array gives an
// empty set.
std::optional<QSet<QString>> Account::appsFrom(const QJsonValue& reply) {
    if (!reply.isObject())
        return std::nullopt;
    const QJsonValue list = reply.toObject().value(QLatin1String("apps"));
    if (!list.isArray())
        return std::nullopt;
    QSet<QString> apps;
    for (const QJsonValue& element : list.toArray()) {
        // An element is either the id itself or an object holding it, so ["a", {"id": "b"}, 3]
        // gives {a, b}. Other shapes are skipped and duplicates collapse.
        if (element.isString()) {
            apps.insert(element.toString());
        } else if (element.isObject()) {
            const QJsonValue id = element.toObject().value(QLatin1String("id"));
            if (id.isString())
                apps.insert(id.toString());
        }
    }
    return apps;
}

} // namespace quorb
