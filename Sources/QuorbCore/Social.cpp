#include "Social.h"

#include "PathSegment.h"
#include "ServiceOrigin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QVariant>

#include <cmath>
#include <limits>

namespace quorb::Social {

DecodeError::DecodeError(QString message)
    : m_message(std::move(message))
    , m_what(m_message.toUtf8()) {}

namespace {

// An integral JSON number that fits 64 bits; Qt keeps integers written without a fraction
// exactly, and a whole double such as 3.0 counts too.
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

// Reads the fields of one JSON object strictly; `path` names it in error messages.
class Fields {
public:
    Fields(const QJsonValue& value, QString path)
        : m_path(std::move(path)) {
        if (!value.isObject())
            throw DecodeError(where() + QStringLiteral("expected an object."));
        m_object = value.toObject();
    }

    QString string(const QString& key) const {
        const QJsonValue v = required(key);
        if (!v.isString())
            throw mismatch(key, QStringLiteral("a string"));
        return v.toString();
    }
    std::optional<QString> optionalString(const QString& key) const {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isString())
            throw mismatch(key, QStringLiteral("a string"));
        return v.toString();
    }
    qint64 integer(const QString& key) const {
        const auto n = integerOf(required(key));
        if (!n)
            throw mismatch(key, QStringLiteral("a 64-bit integer"));
        return *n;
    }
    std::optional<qint64> optionalInteger(const QString& key) const {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        const auto n = integerOf(v);
        if (!n)
            throw mismatch(key, QStringLiteral("a 64-bit integer"));
        return n;
    }
    bool boolean(const QString& key) const {
        const QJsonValue v = required(key);
        if (!v.isBool())
            throw mismatch(key, QStringLiteral("a boolean"));
        return v.toBool();
    }
    QJsonArray array(const QString& key) const {
        const QJsonValue v = required(key);
        if (!v.isArray())
            throw mismatch(key, QStringLiteral("an array"));
        return v.toArray();
    }
    Fields object(const QString& key) const { return Fields(required(key), child(key)); }
    std::optional<Fields> optionalObject(const QString& key) const {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        return Fields(v, child(key));
    }

    QString child(const QString& key) const {
        return m_path.isEmpty() ? key : m_path + QLatin1Char('.') + key;
    }

private:
    QJsonValue required(const QString& key) const {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined())
            throw DecodeError(where() + QStringLiteral("no value for \"%1\".").arg(key));
        if (v.isNull())
            throw DecodeError(where() + QStringLiteral("\"%1\" is null.").arg(key));
        return v;
    }
    DecodeError mismatch(const QString& key, const QString& expected) const {
        return DecodeError(where() + QStringLiteral("\"%1\" is not %2.").arg(key, expected));
    }
    QString where() const { return m_path.isEmpty() ? QString() : m_path + QStringLiteral(": "); }

    QJsonObject m_object;
    QString m_path;
};

Fields topLevel(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError(QStringLiteral("The reply is not JSON: ") + error.errorString() +
                          QStringLiteral("."));
    if (!document.isObject())
        throw DecodeError(QStringLiteral("The reply is not a JSON object."));
    return Fields(document.object(), QString());
}

QString indexed(const QString& path, qsizetype i) {
    return path + QLatin1Char('[') + QString::number(i) + QLatin1Char(']');
}

Item itemFrom(const Fields& f) {
    Item item;
    item.id = f.string(QStringLiteral("id"));
    item.type = f.string(QStringLiteral("type"));
    item.conversationId = f.optionalString(QStringLiteral("conversationId"));
    const Fields sender = f.object(QStringLiteral("sender"));
    item.sender.username = sender.string(QStringLiteral("username"));
    item.sender.name = sender.optionalString(QStringLiteral("name"));
    item.preview = f.optionalString(QStringLiteral("preview"));
    if (const auto notice = f.optionalObject(QStringLiteral("notice")))
        item.notice = Item::Notice{notice->string(QStringLiteral("kind"))};
    return item;
}

} // namespace

qint64 Counts::total() const {
    const qint64 a = std::max<qint64>(unread.value_or(0), 0);
    const qint64 b = std::max<qint64>(requests.value_or(0), 0);
    // Both are non-negative, so only the upper end can overflow.
    return a > std::numeric_limits<qint64>::max() - b ? std::numeric_limits<qint64>::max() : a + b;
}

Feed feed(const QByteArray& bytes) {
    const Fields f = topLevel(bytes);
    Feed result;
    result.epoch = f.string(QStringLiteral("epoch"));
    result.cursor = f.integer(QStringLiteral("cursor"));
    return result;
}

Counts counts(const QByteArray& bytes) {
    const Fields f = topLevel(bytes);
    return Counts{f.optionalInteger(QStringLiteral("unread")),
                  f.optionalInteger(QStringLiteral("requests"))};
}

Batch batch(const QByteArray& bytes) {
    const Fields f = topLevel(bytes);
    Batch result;
    result.epoch = f.string(QStringLiteral("epoch"));
    result.cursor = f.integer(QStringLiteral("cursor"));
    result.high = f.integer(QStringLiteral("high"));
    result.reset = f.boolean(QStringLiteral("reset"));
    const QJsonArray events = f.array(QStringLiteral("events"));
    const QString path = f.child(QStringLiteral("events"));
    result.events.reserve(events.size());
    for (qsizetype i = 0; i < events.size(); ++i)
        result.events.append(
            Batch::Event{Fields(events.at(i), indexed(path, i)).integer(QStringLiteral("seq"))});
    return result;
}

Items items(const QByteArray& bytes) {
    const Fields f = topLevel(bytes);
    const QJsonArray list = f.array(QStringLiteral("items"));
    const QString path = f.child(QStringLiteral("items"));
    Items result;
    result.items.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        result.items.append(itemFrom(Fields(list.at(i), indexed(path, i))));
    return result;
}

std::optional<Banner> banner(const Item& item, const QString& origin) {
    const QString who =
        item.sender.name && !item.sender.name->isEmpty() ? *item.sender.name : item.sender.username;
    const QUrl feedLink(origin + QStringLiteral("/social/"));
    if (item.type == QLatin1String("message")) {
        if (!item.conversationId)
            return std::nullopt;
        const QUrl link(origin + QStringLiteral("/social/?conversation=") +
                        segment(*item.conversationId));
        return Banner{item.id, who, item.preview.value_or(QStringLiteral("New message")), link};
    }
    if (item.type == QLatin1String("friend_request"))
        return Banner{item.id, who, QStringLiteral("Sent you a friend request"), feedLink};
    if (item.type == QLatin1String("invite")) {
        const QString kind = item.notice ? item.notice->kind : QString();
        const bool result = kind == QLatin1String("play.result");
        const bool challenge = kind == QLatin1String("play.challenge");
        const QString body = result      ? QStringLiteral(" answered your challenge")
                             : challenge ? QStringLiteral(" sent you a challenge")
                                         : QStringLiteral(" sent you an invite");
        const QString title =
            result || challenge ? QStringLiteral("Challenge") : QStringLiteral("Invite");
        return Banner{item.id, title, who + body, feedLink};
    }
    return std::nullopt;
}

QList<Banner> banners(const QByteArray& bytes) {
    return banners(bytes, ServiceOrigin::current().base());
}

QList<Banner> banners(const QByteArray& bytes, const QString& origin) {
    QList<Banner> result;
    for (const Item& item : items(bytes).items)
        if (auto b = banner(item, origin))
            result.append(std::move(*b));
    return result;
}

} // namespace quorb::Social
