/*
 * Reads the service's JSON replies into plain structs and turns items into desktop banners. Each
 * reader takes the raw bytes through topLevel() and then picks its fields, required or optional,
 * with the json helpers. banners() builds on items(): it hands each item to banner(), which
 * chooses title, body and link by the item's type or gives nothing. No state is kept between
 * calls.
 */
#include "Social.h"

#include "JsonReader.h"
#include "PathSegment.h"
#include "ServiceOrigin.h"
#include "TextBound.h"

#include <QJsonArray>
#include <QJsonObject>

#include <limits>

namespace quorb::Social {

namespace {

using namespace json;

constexpr QLatin1StringView reply("reply");
constexpr QLatin1StringView event("event");
constexpr QLatin1StringView item("item");
constexpr QLatin1StringView sender("sender");
constexpr QLatin1StringView notice("notice");

QJsonObject topLevel(const QByteArray& bytes) {
    return object(parse(bytes), reply);
}

Item itemFrom(QJsonValueConstRef value) {
    const QJsonObject f = object(value, item);
    Item result;
    result.id = requiredString(f, QLatin1StringView("id"), item);
    result.type = requiredString(f, QLatin1StringView("type"), item);
    result.conversationId = optionalString(f, QLatin1StringView("conversationId"), item);
    const QJsonObject from = requiredObject(f, QLatin1StringView("sender"), item);
    result.sender.username = requiredString(from, QLatin1StringView("username"), sender);
    result.sender.name = optionalString(from, QLatin1StringView("name"), sender);
    result.preview = optionalString(f, QLatin1StringView("preview"), item);
    // The notice may be absent, but one that is present must have a kind.
    if (const auto n = optionalObject(f, QLatin1StringView("notice"), item))
        result.notice = Item::Notice{requiredString(*n, QLatin1StringView("kind"), notice)};
    return result;
}

} // namespace

// An absent or negative count adds nothing: unread -3 with requests 5 gives 5. A sum beyond qint64
// stays at the maximum.
qint64 Counts::total() const {
    const qint64 a = std::max<qint64>(unread.value_or(0), 0);
    const qint64 b = std::max<qint64>(requests.value_or(0), 0);
    // Both are non-negative, so only the upper end can overflow.
    return a > std::numeric_limits<qint64>::max() - b ? std::numeric_limits<qint64>::max() : a + b;
}

Feed feed(const QByteArray& bytes) {
    const QJsonObject f = topLevel(bytes);
    Feed result;
    result.epoch = requiredString(f, QLatin1StringView("epoch"), reply);
    result.cursor = requiredInteger(f, QLatin1StringView("cursor"), reply);
    return result;
}

// Both counts stay optional, so a caller can tell a missing count from a zero; total() treats the
// two alike.
Counts counts(const QByteArray& bytes) {
    const QJsonObject f = topLevel(bytes);
    return Counts{optionalInteger(f, QLatin1StringView("unread"), reply),
                  optionalInteger(f, QLatin1StringView("requests"), reply)};
}

Batch batch(const QByteArray& bytes) {
    const QJsonObject f = topLevel(bytes);
    Batch result;
    result.epoch = requiredString(f, QLatin1StringView("epoch"), reply);
    result.cursor = requiredInteger(f, QLatin1StringView("cursor"), reply);
    result.high = requiredInteger(f, QLatin1StringView("high"), reply);
    result.reset = requiredBool(f, QLatin1StringView("reset"), reply);
    const QJsonArray events = requiredArray(f, QLatin1StringView("events"), reply);
    result.events.reserve(events.size());
    // Only an event's seq is kept; its other fields are not read.
    for (QJsonValueConstRef e : events)
        result.events.append(
            Batch::Event{requiredInteger(object(e, event), QLatin1StringView("seq"), event)});
    return result;
}

Items items(const QByteArray& bytes) {
    const QJsonObject f = topLevel(bytes);
    const QJsonArray list = requiredArray(f, QLatin1StringView("items"), reply);
    Items result;
    result.items.reserve(list.size());
    for (QJsonValueConstRef i : list)
        result.items.append(itemFrom(i));
    return result;
}

std::optional<Banner> banner(const Item& item, const QString& origin) {
    // A name from the feed reaches the desktop's notification as one bounded line.
    QString who = TextBound::name(item.sender.name.value_or(QString()));
    // A display name that is missing, or empty once bounded, gives way to the username, which an
    // item must have.
    if (who.isEmpty())
        who = TextBound::name(item.sender.username);
    const QUrl feedLink(origin + QStringLiteral("/social/"));
    if (item.type == QLatin1String("message")) {
        // Without a conversation the link would have nothing to open, so the message raises no
        // banner.
        if (!item.conversationId)
            return std::nullopt;
        const QUrl link(origin + QStringLiteral("/social/?conversation=") +
                        segment(*item.conversationId));
        return Banner{item.id, who, item.preview.value_or(QStringLiteral("New message")), link};
    }
    if (item.type == QLatin1String("friend_request"))
        return Banner{item.id, who, QStringLiteral("Sent you a friend request"), feedLink};
    if (item.type == QLatin1String("invite")) {
        // A missing notice counts as an empty kind, which matches neither case below and so reads
        // as a plain invite.
        const QString kind = item.notice ? item.notice->kind : QString();
        const bool result = kind == QLatin1String("play.result");
        const bool challenge = kind == QLatin1String("play.challenge");
        // These texts begin with a space because the name goes in front: "play.result" from Ann
        // gives the title "Challenge" and the body "Ann answered your challenge".
        const QString body = result      ? QStringLiteral(" answered your challenge")
                             : challenge ? QStringLiteral(" sent you a challenge")
                                         : QStringLiteral(" sent you an invite");
        const QString title =
            result || challenge ? QStringLiteral("Challenge") : QStringLiteral("Invite");
        return Banner{item.id, title, who + body, feedLink};
    }
    // An item of another type raises no banner.
    return std::nullopt;
}

// The origin is looked up at each call, so the links follow the setting in force then.
QList<Banner> banners(const QByteArray& bytes) {
    return banners(bytes, ServiceOrigin::current().base());
}

// Banners keep the order of their items. An item without a banner is left out, so the result can
// be shorter than the list.
QList<Banner> banners(const QByteArray& bytes, const QString& origin) {
    QList<Banner> result;
    for (const Item& item : items(bytes).items)
        if (auto b = banner(item, origin))
            result.append(std::move(*b));
    return result;
}

} // namespace quorb::Social
