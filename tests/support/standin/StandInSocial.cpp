/*
 * Keeps a numbered event feed per user and answers the bootstrap, events and notifications routes
 * from it. Callers add events, each raising the feed's newest position by one; a client takes
 * epoch and cursor from bootstrap and then asks for what came after. A position counts only within
 * the current epoch, and any other request gets no events or items. A feed comes into being when
 * its user is first mentioned, be it by a caller or by a request.
 */
#include "StandInSocial.h"

#include "ServiceStandIn.h"
#include "StandInRouteSets.h"

#include <QJsonArray>

namespace quorb::standin {

namespace {

// The position a request asks after, when it names the current epoch and a position the feed
// has reached.
std::optional<qint64> positionIn(const Request& request, const QString& epoch, qint64 high) {
    std::optional<QString> asked;
    std::optional<QString> after;
    // When a name is repeated the last one counts, unlike in queryValue(), which takes the first.
    for (const auto& [name, value] : request.queryItems()) {
        if (name == QLatin1String("epoch"))
            asked = value;
        else if (name == QLatin1String("after"))
            after = value;
    }
    // A missing epoch, or one sent without "=", leaves `asked` without a value, which is unequal
    // to every string.
    if (asked != epoch || !after)
        return std::nullopt;
    bool ok = false;
    const qint64 position = after->toLongLong(&ok);
    // The newest position itself is accepted and means that nothing new is known: with `high` at
    // 5, positions 0 to 5 pass, while 6 and -1 do not.
    if (!ok || position < 0 || position > high)
        return std::nullopt;
    return position;
}

} // namespace

qint64 StandInSocial::notify(const QString& user, const QJsonObject& item) {
    Feed& f = feed(user);
    const QJsonValue conversation = item.value(QStringLiteral("conversationId"));
    // The position is raised before it is stored, so a user's first event is number 1 and position
    // 0 stands before all events. A conversationId that is not a string is left out.
    f.events.append(
        {++f.high, item, item.value(QStringLiteral("type")).toString(),
         conversation.isString() ? std::optional(conversation.toString()) : std::nullopt});
    return f.high;
}

qint64 StandInSocial::touch(const QString& user, const QString& kind,
                            const std::optional<QString>& conversationId) {
    Feed& f = feed(user);
    f.events.append({++f.high, std::nullopt, kind, conversationId});
    return f.high;
}

void StandInSocial::newEpoch(const QString& user) {
    Feed& f = feed(user);
    // `high` is not set back, so numbers go on across epochs: after events 1 to 3, the first event
    // of "epoch-2" is number 4.
    f.epoch = QStringLiteral("epoch-%1").arg(++f.generation);
    f.events.clear();
}

void StandInSocial::setCounts(const QString& user, std::optional<qint64> unread,
                              std::optional<qint64> requests) {
    Feed& f = feed(user);
    // Ends the counting of items for this user, even when both counts are given as none; a count
    // of none is reported as JSON null.
    f.countsSet = true;
    f.unread = unread;
    f.requests = requests;
}

QJsonObject StandInSocial::withCounts(const Feed& feed, QJsonObject reply) const {
    std::optional<qint64> unread = feed.unread;
    std::optional<qint64> requests = feed.requests;
    if (!feed.countsSet) {
        qint64 messages = 0;
        qint64 friendRequests = 0;
        // The client's cursor plays no part here: items count until a new epoch clears them.
        // Events from touch() carry no item and add nothing, even when their kind is "message".
        for (const Event& event : feed.events) {
            const QString type =
                event.item ? event.item->value(QStringLiteral("type")).toString() : QString();
            messages += type == QLatin1String("message");
            friendRequests += type == QLatin1String("friend_request");
        }
        unread = messages;
        requests = friendRequests;
    }
    reply.insert(QStringLiteral("unread"), unread ? QJsonValue(double(*unread)) : QJsonValue());
    reply.insert(QStringLiteral("requests"),
                 requests ? QJsonValue(double(*requests)) : QJsonValue());
    return reply;
}

void StandInSocial::install(ServiceStandIn& standIn) {
    ServiceStandIn* service = &standIn;

    standIn.addRoute("GET", QStringLiteral("social/api/bootstrap"), [service](Exchange& exchange) {
        auto& social = service->part<StandInSocial>();
        const Feed& feed = social.feed(exchange.user().value_or(QString()));
        exchange.respond(
            Reply::json(social.withCounts(feed, {{QStringLiteral("epoch"), feed.epoch},
                                                 {QStringLiteral("cursor"), double(feed.high)}})));
    });

    standIn.addRoute("GET", QStringLiteral("social/api/events"), [service](Exchange& exchange) {
        auto& social = service->part<StandInSocial>();
        const Feed& feed = social.feed(exchange.user().value_or(QString()));
        const auto after = positionIn(exchange.request(), feed.epoch, feed.high);
        QJsonArray events;
        // The cursor stays at the asked position when nothing follows, and otherwise moves to the
        // last event sent. With a page size of 2, events 1 to 5 and after=1, the reply holds 2 and
        // 3 with cursor 3 and high 5, so the client can see that more remain and ask again after
        // 3.
        qint64 cursor = after.value_or(0);
        if (after) {
            for (const Event& event : feed.events) {
                if (event.seq <= *after)
                    continue;
                if (events.size() >= social.m_pageSize)
                    break;
                QJsonObject e{{QStringLiteral("seq"), double(event.seq)},
                              {QStringLiteral("kind"), event.kind}};
                if (event.conversationId)
                    e.insert(QStringLiteral("conversationId"), *event.conversationId);
                events.append(e);
                cursor = event.seq;
            }
        }
        exchange.respond(Reply::json(QJsonObject{{QStringLiteral("epoch"), feed.epoch},
                                                 {QStringLiteral("cursor"), double(cursor)},
                                                 {QStringLiteral("high"), double(feed.high)},
                                                 {QStringLiteral("reset"), !after.has_value()},
                                                 {QStringLiteral("events"), events}}));
    });

    standIn.addRoute(
        "GET", QStringLiteral("social/api/notifications"), [service](Exchange& exchange) {
            auto& social = service->part<StandInSocial>();
            const Feed& feed = social.feed(exchange.user().value_or(QString()));
            const auto after = positionIn(exchange.request(), feed.epoch, feed.high);
            QJsonArray items;
            for (const Event& event : feed.events) {
                // There is no page limit and no reset flag on this route: an unrecognised position
                // gives an empty list, while the counts are still reported.
                if (after && event.seq > *after && event.item)
                    items.append(*event.item);
            }
            exchange.respond(
                Reply::json(social.withCounts(feed, {{QStringLiteral("items"), items}})));
        });
}

QUORB_STANDIN_ROUTES(social, &StandInSocial::install);

} // namespace quorb::standin
