/*
 * Plays the messaging service in memory: friendships, requests, conversations, invitations and
 * presence, changed either directly by a test or through the HTTP handlers. Both ways meet in the
 * same methods, such as post and befriend, which store the change first and then report it through
 * changed to StandInSocial. The handlers add the checks that the direct methods leave out, and the
 * JSON builders compute each viewer's picture from the stored state on request. install must run
 * before changes can reach a feed or a snapshot can be built, because it sets m_service.
 */
#include "StandInMessages.h"

#include "ServiceStandIn.h"
#include "StandInAccounts.h"
#include "StandInRouteSets.h"
#include "StandInSocial.h"

#include <QDateTime>
#include <QUrl>

namespace quorb::standin {

namespace {

double nowMs() {
    return double(QDateTime::currentMSecsSinceEpoch());
}

QString str(const char* s) {
    return QString::fromLatin1(s);
}

} // namespace

// Without a set subject, "ana" becomes "sub-ana". userOf is the inverse, so the two must change
// together.
QString StandInMessages::subject(const QString& user) const {
    return m_subjects.value(user, QStringLiteral("sub-") + user);
}

void StandInMessages::setSubject(const QString& user, const QString& subject) {
    m_subjects.insert(user, subject);
}

// Set subjects are searched first, by value. The default form counts only for users without a set
// one: once "ana" has the subject "x1", "x1" gives "ana" and "sub-ana" gives an empty string.
QString StandInMessages::userOf(const QString& subject) const {
    for (auto it = m_subjects.begin(); it != m_subjects.end(); ++it) {
        if (it.value() == subject)
            return it.key();
    }
    const QString user = subject.mid(4);
    if (!subject.startsWith(QStringLiteral("sub-")) || m_subjects.contains(user))
        return {};
    // Only someone the stand-in knows: an account or a user the test has placed.
    const bool known = m_friends.contains(user) || m_incoming.contains(user) ||
                       m_names.contains(user) ||
                       (m_service && !m_service->part<StandInAccounts>()
                                          .userJson(user)
                                          .value(str("username"))
                                          .toString()
                                          .isEmpty());
    return known ? user : QString();
}

// A name set by the test wins over the account's name. When neither exists, the name is sent as an
// empty string.
QJsonObject StandInMessages::person(const QString& user) const {
    QString name = m_names.value(user);
    if (name.isEmpty() && m_service)
        name = m_service->part<StandInAccounts>().userJson(user).value(str("name")).toString();
    return QJsonObject{
        {str("subject"), subject(user)}, {str("username"), user}, {str("name"), name}};
}

// Pending requests are dropped in both directions, so two people who asked each other do not stay
// listed as asking once they are friends.
void StandInMessages::befriend(const QString& a, const QString& b) {
    m_friends[a].insert(b);
    m_friends[b].insert(a);
    m_incoming[a].removeAll(b);
    m_incoming[b].removeAll(a);
    changed({a, b}, str("friends"));
}

void StandInMessages::unfriend(const QString& a, const QString& b) {
    m_friends[a].remove(b);
    m_friends[b].remove(a);
    changed({a, b}, str("friends"));
}

// Asking twice keeps one entry, yet the event is reported both times.
void StandInMessages::request(const QString& from, const QString& to) {
    if (!m_incoming[to].contains(from))
        m_incoming[to].append(from);
    changed({from, to}, str("request"));
}

bool StandInMessages::areFriends(const QString& a, const QString& b) const {
    return m_friends.value(a).contains(b);
}

// A QSet has no fixed order, so the names are sorted to give the same list for the same friends.
QStringList StandInMessages::friends(const QString& user) const {
    QStringList list = m_friends.value(user).values();
    list.sort();
    return list;
}

QStringList StandInMessages::incoming(const QString& user) const {
    return m_incoming.value(user);
}

// The pointer leads into m_conversations, so it must not be kept across a call that appends a
// conversation.
StandInMessages::Conversation* StandInMessages::find(const QString& id) {
    for (Conversation& c : m_conversations) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

// Expects one of the two participants. Anybody else gets c.a, so handlers check membership before
// they call this.
QString StandInMessages::peerOf(const Conversation& c, const QString& user) const {
    return c.a == user ? c.b : c.a;
}

// The pair matches in either order, so there is one conversation for two users however they are
// named. When it exists, its id is returned, the given id is ignored and no event goes out.
QString StandInMessages::conversation(const QString& a, const QString& b, const QString& id) {
    for (const Conversation& c : std::as_const(m_conversations)) {
        if ((c.a == a && c.b == b) || (c.a == b && c.b == a))
            return c.id;
    }
    Conversation c;
    c.id = id.isEmpty() ? QStringLiteral("c%1").arg(m_nextConversation++) : id;
    c.a = a;
    c.b = b;
    c.createdAt = nowMs();
    m_conversations.append(c);
    changed({a, b}, str("conversation"), c.id);
    return c.id;
}

// Friendship, length and empty text are not checked here but in handleCommand, so a test can place
// messages that the endpoint would refuse. An unknown conversation stores nothing and gives an
// empty object.
QJsonObject StandInMessages::post(const QString& conversationId, const QString& from,
                                  const QString& body, const std::optional<QString>& clientId) {
    Conversation* c = find(conversationId);
    if (!c)
        return {};
    // Ordinals start at 1 and follow the list without gaps, since messages are only ever appended:
    // the third message has ordinal 3. Read marks and history pages compare against these numbers.
    QJsonObject m{{str("id"), QStringLiteral("m%1").arg(m_nextMessage++)},
                  {str("conversationId"), c->id},
                  {str("ordinal"), qint64(c->messages.size() + 1)},
                  {str("author"), subject(from)},
                  {str("body"), body},
                  {str("at"), nowMs()},
                  {str("deleted"), false},
                  {str("revision"), 1},
                  {str("status"), str("sent")}};
    if (clientId)
        m.insert(str("clientId"), *clientId);
    // The list holds its own copy. The object returned below therefore keeps status "sent" and
    // revision 1 when setStatus later changes the stored one.
    c->messages.append(m);
    const QString to = peerOf(*c, from);
    // Only the author is reported to here. The other side hears of the message through notify
    // below.
    changed({from}, str("message"), c->id);
    if (m_service) {
        // The receiver's feed also carries the notification item, as the service's does.
        m_service->part<StandInSocial>().notify(
            to, QJsonObject{
                    {str("id"), QStringLiteral("n-") + m.value(str("id")).toString()},
                    {str("type"), str("message")},
                    {str("conversationId"), c->id},
                    {str("sender"), QJsonObject{{str("username"), from},
                                                {str("name"), person(from).value(str("name"))}}},
                    {str("preview"), body.left(80)}});
    }
    return m;
}

QList<QJsonObject> StandInMessages::messages(const QString& conversationId) const {
    for (const Conversation& c : m_conversations) {
        if (c.id == conversationId)
            return c.messages;
    }
    return {};
}

// A message stored without a client id yields an undefined value, which does not equal a string,
// so it is not counted even for an empty clientId.
int StandInMessages::countWithClientId(const QString& clientId) const {
    int n = 0;
    for (const Conversation& c : m_conversations) {
        for (const QJsonObject& m : c.messages)
            n += m.value(str("clientId")) == QJsonValue(clientId);
    }
    return n;
}

void StandInMessages::setMuted(const QString& conversationId, bool muted) {
    if (Conversation* c = find(conversationId))
        c->muted = muted;
}

void StandInMessages::setPinned(const QString& conversationId, bool pinned) {
    if (Conversation* c = find(conversationId))
        c->pinned = pinned;
}

void StandInMessages::setSeen(const QString& user, const QJsonObject& seen) {
    m_seen.insert(user, seen);
}

// No event is reported for typing. It becomes visible when a snapshot or presence answer is next
// built for the viewer.
void StandInMessages::setTyping(const QString& viewer, const QString& conversationId,
                                double untilMs) {
    m_typing[viewer].insert(conversationId, untilMs);
}

void StandInMessages::addInvite(const QString& user, const QJsonObject& invite) {
    m_invites[user].append(invite);
    changed({user}, str("invite"));
}

void StandInMessages::policy(const QString& user, const std::optional<QString>& conversationId) {
    changed({user}, str("policy"), conversationId);
}

// handleCommand records a command before checking it, so refused ones are in this list too.
QList<QJsonObject> StandInMessages::commands(const QString& type) const {
    QList<QJsonObject> list;
    for (const Command& c : m_commands) {
        if (c.body.value(str("type")) == QJsonValue(type))
            list.append(c.body);
    }
    return list;
}

// Before install has set m_service the state still changes, but no event is recorded for it.
void StandInMessages::changed(const QStringList& users, const QString& kind,
                              const std::optional<QString>& conversationId) {
    if (!m_service)
        return;
    for (const QString& user : users)
        m_service->part<StandInSocial>().touch(user, kind, conversationId);
}

// Builds the conversation as the viewer sees it. Unread counts the peer's messages above the
// viewer's read mark: with five messages from the peer and a mark of 3, ordinals 4 and 5 make it
// 2. The viewer's own messages do not count, and a viewer without a mark starts at 0.
QJsonObject StandInMessages::conversationJson(const Conversation& c, const QString& viewer) const {
    const QString peer = peerOf(c, viewer);
    const qint64 read = c.readThrough.value(viewer, 0);
    qint64 unread = 0;
    for (const QJsonObject& m : c.messages) {
        if (m.value(str("author")).toString() != subject(viewer) &&
            m.value(str("ordinal")).toInteger() > read)
            ++unread;
    }
    const bool friends = areFriends(viewer, peer);
    QJsonObject o{{str("id"), c.id},
                  {str("peerId"), subject(peer)},
                  {str("canSend"), friends},
                  {str("total"), qint64(c.messages.size())},
                  {str("readThrough"), read},
                  {str("unread"), unread},
                  {str("muted"), c.muted},
                  {str("pinned"), c.pinned},
                  {str("updatedAt"), c.messages.isEmpty()
                                         ? c.createdAt
                                         : c.messages.last().value(str("at")).toDouble()}};
    // The key tells the relation: "peer" while the two are friends, "former" otherwise. The
    // conversation stays listed after a friendship ends, with canSend false.
    o.insert(friends ? str("peer") : str("former"), person(peer));
    if (!c.messages.isEmpty())
        o.insert(str("lastMessage"), c.messages.last());
    return o;
}

// Friends without a presence object are left out rather than sent as offline. An object that has
// no "status" string counts as "online".
QJsonObject StandInMessages::presenceBlock(const QString& user) const {
    QJsonArray friendsPresence;
    for (const QString& f : friends(user)) {
        if (m_seen.contains(f))
            friendsPresence.append(QJsonObject{
                {str("subject"), subject(f)},
                {str("username"), f},
                {str("status"), m_seen.value(f).value(str("status")).toString(str("online"))}});
    }
    QJsonObject typing;
    const QMap<QString, double> until = m_typing.value(user);
    // End times go out as stored, including those already past, because nothing here removes them
    // when they run out.
    for (auto it = until.begin(); it != until.end(); ++it)
        typing.insert(it.key(), it.value());
    return QJsonObject{{str("friends"), friendsPresence}, {str("typing"), typing}};
}

QJsonArray StandInMessages::seenList(const QString& user) const {
    QJsonArray list;
    for (const QString& f : friends(user)) {
        if (!m_seen.contains(f))
            continue;
        // Works on a copy, so the added user name does not end up in the object the test set.
        QJsonObject seen = m_seen.value(f);
        if (!seen.contains(str("username")))
            seen.insert(str("username"), f);
        list.append(seen);
    }
    return list;
}

// Needs m_service, which is used below without a null test, so it can only run after install.
QJsonObject StandInMessages::snapshot(const QString& user) const {
    QJsonArray conversations;
    for (const Conversation& c : m_conversations) {
        if (c.a == user || c.b == user)
            conversations.append(conversationJson(c, user));
    }
    QJsonArray friendList;
    for (const QString& f : friends(user))
        friendList.append(person(f));
    QJsonArray incomingList;
    for (const QString& f : m_incoming.value(user))
        incomingList.append(person(f));
    QJsonArray outgoingList;
    // Outgoing requests are not stored. They are found by looking for the user in everyone's
    // incoming list, so a request is kept in one place and both views agree. The order follows the
    // hash and is not fixed.
    for (auto it = m_incoming.begin(); it != m_incoming.end(); ++it) {
        if (it.value().contains(user))
            outgoingList.append(person(it.key()));
    }
    QJsonArray inviteList;
    for (const QJsonObject& invite : m_invites.value(user))
        inviteList.append(invite);
    auto& social = m_service->part<StandInSocial>();
    return QJsonObject{{str("epoch"), social.epoch(user)},    {str("cursor"), social.high(user)},
                       {str("user"), person(user)},           {str("invites"), inviteList},
                       {str("conversations"), conversations}, {str("friends"), friendList},
                       {str("incoming"), incomingList},       {str("outgoing"), outgoingList},
                       {str("presence"), presenceBlock(user)}};
}

// Marks the other side's messages up to and including the given ordinal. Status only moves
// forward: a message already "read" does not go back to "delivered". The revision rises only on a
// real change, so repeating a command leaves it alone. With three messages from the peer,
// "delivered" through 2 brings the first two to revision 2, and "seen" through 3 then brings the
// revisions to 3, 3 and 2.
void StandInMessages::setStatus(Conversation& c, const QString& reader, qint64 through,
                                const QString& status) {
    const QString me = subject(reader);
    for (QJsonObject& m : c.messages) {
        if (m.value(str("author")).toString() == me ||
            m.value(str("ordinal")).toInteger() > through ||
            m.value(str("status")).toString() == str("read"))
            continue;
        if (m.value(str("status")).toString() == status)
            continue;
        m.insert(str("status"), status);
        m.insert(str("revision"), m.value(str("revision")).toInteger() + 1);
    }
}

// Checks run from general to particular: first the client id, which every type needs, then the
// conversation for the four types that name one, then the rules of the type itself. Each path
// answers once and returns.
void StandInMessages::handleCommand(Exchange& exchange) {
    const QString user = exchange.user().value_or(QString());
    const QJsonObject body = exchange.request().json();
    // Recorded before any check, so tests also see the attempts that are refused.
    m_commands.append({user, body});
    const QString type = body.value(str("type")).toString();
    const QJsonValue clientId = body.value(str("clientId"));
    if (!clientId.isString() || clientId.toString().isEmpty()) {
        exchange.respond(Reply::error(400, str("bad_client_id"), str("A client id is needed.")));
        return;
    }
    const auto reject = [&exchange](int status, const char* code, const char* message) {
        exchange.respond(Reply::error(status, str(code), str(message)));
    };
    const auto ok = [&exchange](QJsonObject extra = {}) {
        extra.insert(str("v"), 1);
        exchange.respond(Reply::json(extra));
    };
    const QString conversationId = body.value(str("conversationId")).toString();
    // Stays null for the types not listed below. The send, typing, delivered and seen branches may
    // use it without a test because a failed lookup has already returned. Someone outside the
    // conversation gets the same answer as for an unknown id.
    Conversation* c = nullptr;
    if (type == str("send") || type == str("typing") || type == str("delivered") ||
        type == str("seen")) {
        c = find(conversationId);
        if (!c || (c->a != user && c->b != user)) {
            reject(404, "not_found", "That conversation was not found.");
            return;
        }
    }

    if (type == str("send")) {
        const QJsonValue text = body.value(str("body"));
        if (!text.isString() || text.toString().trimmed().isEmpty()) {
            reject(400, "bad_body", "The message is empty.");
            return;
        }
        // The user is part of the key, so two users may use the same client id without a conflict.
        const QString key = user + QLatin1Char('\n') + clientId.toString();
        // Looked up before the friendship and length checks, so a retry of a stored message still
        // gets its first message id, even if the friendship has ended in between.
        const auto earlier = m_sent.constFind(key);
        if (earlier != m_sent.constEnd()) {
            // A repeated attempt: the same message again stores nothing; another one under the
            // same client id is refused.
            if (earlier->conversationId != conversationId || earlier->body != text.toString()) {
                reject(409, "idempotency_conflict",
                       "That client id was already used for another message.");
                return;
            }
            ok({{str("conversationId"), conversationId}, {str("messageId"), earlier->messageId}});
            return;
        }
        if (!areFriends(user, peerOf(*c, user))) {
            reject(422, "friends_only", "You can only message friends.");
            return;
        }
        // The size is in UTF-16 units of the untrimmed text, so a character outside the basic
        // plane counts as two. Exactly 4000 still passes.
        if (text.toString().size() > 4000) {
            reject(413, "body_limit", "That message is too long.");
            return;
        }
        const QJsonObject m = post(c->id, user, text.toString(), clientId.toString());
        const QString messageId = m.value(str("id")).toString();
        // Remembered only once the message is stored. A refused attempt leaves its client id free,
        // so the same id can succeed later, for example after the two become friends.
        m_sent.insert(key, {conversationId, text.toString(), messageId});
        ok({{str("conversationId"), conversationId}, {str("messageId"), messageId}});
        return;
    }
    if (type == str("typing")) {
        // The entry is filed under the peer, who is the one to see it, and not under the sender.
        // With typingMs at 6000, a signal at time 1000 lasts until 7000, and a new signal replaces
        // that end. A missing or non-boolean "active" clears the entry.
        const QString peer = peerOf(*c, user);
        if (body.value(str("active")).toBool())
            setTyping(peer, c->id, nowMs() + typingMs);
        else
            m_typing[peer].remove(c->id);
        ok();
        return;
    }
    if (type == str("delivered") || type == str("seen")) {
        const QJsonValue through = body.value(str("through"));
        if (!through.isDouble()) {
            reject(400, "bad_through", "A message ordinal is needed.");
            return;
        }
        // A number with a fraction, such as 2.5, becomes 0 here. As ordinals start at 1, that
        // marks no message.
        const qint64 ordinal = through.toInteger();
        if (type == str("seen")) {
            // The maximum keeps the mark from moving back when commands arrive out of order: after
            // "seen" 5, a late "seen" 3 leaves it at 5.
            c->readThrough[user] = std::max(c->readThrough.value(user), ordinal);
            setStatus(*c, user, ordinal, str("read"));
        } else {
            setStatus(*c, user, ordinal, str("delivered"));
        }
        // Only the peer is told, since it is the peer's messages whose status changed. The command
        // type doubles as the event kind.
        changed({peerOf(*c, user)}, type, c->id);
        ok();
        return;
    }
    if (type == str("start")) {
        // The command carries a subject, not a user name, so it is resolved first. An empty result
        // means nobody known has it.
        const QString peer = userOf(body.value(str("peer")).toString());
        if (peer.isEmpty()) {
            reject(404, "not_found", "That person was not found.");
            return;
        }
        if (!areFriends(user, peer)) {
            reject(422, "friends_only", "You can only message friends.");
            return;
        }
        // Starting again with the same person gives the id of the existing conversation, so the
        // command can be repeated.
        ok({{str("conversationId"), conversation(user, peer)}});
        return;
    }
    if (type == str("notice")) {
        const QString id = body.value(str("id")).toString();
        QList<QJsonObject>& list = m_invites[user];
        const qsizetype removed = list.removeIf(
            [&id](const QJsonObject& invite) { return invite.value(str("id")).toString() == id; });
        // A second dismissal of the same invitation finds nothing and gets 404, without an event.
        if (removed == 0) {
            reject(404, "not_found", "That invitation is gone.");
            return;
        }
        changed({user}, str("invite"));
        ok();
        return;
    }
    reject(400, "bad_type", "Unknown command.");
}

// The action is the last part of the path, so "account/api/friends/accept" gives "accept". It is
// recorded before any check, like the commands.
void StandInMessages::handleFriends(Exchange& exchange) {
    const QString user = exchange.user().value_or(QString());
    const QString action = exchange.request().path.section(QLatin1Char('/'), -1);
    const QJsonObject body = exchange.request().json();
    m_friendActions.append({action, body});
    const QString other = body.value(str("username")).toString();
    if (action == str("accept") || action == str("decline")) {
        if (!m_incoming.value(user).contains(other)) {
            exchange.respond(Reply::error(404, str("not_found"), str("That request is gone.")));
            return;
        }
        // Done for both actions. Accepting then goes on to befriend, which reports "friends",
        // while declining reports "request" from here.
        m_incoming[user].removeAll(other);
        if (action == str("accept"))
            befriend(user, other);
        else
            changed({user, other}, str("request"));
    } else if (action == str("remove")) {
        // Withdraws a request the user made, or ends a friendship.
        if (m_incoming.value(other).contains(user)) {
            m_incoming[other].removeAll(user);
            changed({user, other}, str("request"));
        } else if (areFriends(user, other)) {
            unfriend(user, other);
        } else {
            exchange.respond(Reply::error(404, str("not_found"), str("Nothing to remove.")));
            return;
        }
    } else {
        exchange.respond(Reply::error(404, str("not_found"), str("Unknown action.")));
        return;
    }
    exchange.respond(Reply::json(QJsonObject{{str("ok"), true}}));
}

// Gives the newest page of messages below "before", oldest first within the page. The bound itself
// is excluded, so a caller can pass the lowest ordinal it holds to get the page in front of it.
// Without "before", the page ends at the latest message.
void StandInMessages::handleHistory(Exchange& exchange) {
    const QString user = exchange.user().value_or(QString());
    const Request& request = exchange.request();
    const QString id = request.queryValue(str("conversationId")).value_or(QString());
    Conversation* c = find(id);
    if (!c || (c->a != user && c->b != user)) {
        exchange.respond(
            Reply::error(404, str("not_found"), str("That conversation was not found.")));
        return;
    }
    qint64 before = std::numeric_limits<qint64>::max();
    if (const auto value = request.queryValue(str("before"))) {
        bool ok = false;
        before = value->toLongLong(&ok);
        if (!ok) {
            exchange.respond(Reply::error(400, str("bad_before"), str("Not an ordinal.")));
            return;
        }
    }
    QList<QJsonObject> older;
    for (const QJsonObject& m : std::as_const(c->messages)) {
        if (m.value(str("ordinal")).toInteger() < before)
            older.append(m);
    }
    // With 70 messages and a page size of 30, the first request starts at index 40 and gives
    // ordinals 41 to 70. Asking before 41 gives 11 to 40, and before 11 gives 1 to 10 with hasMore
    // false. A page size below 1 is treated as 1, so a page can't be empty while older messages
    // remain.
    const qsizetype start = std::max<qsizetype>(0, older.size() - std::max(historyPageSize, 1));
    QJsonArray page;
    for (qsizetype i = start; i < older.size(); ++i)
        page.append(older[i]);
    exchange.respond(Reply::json(QJsonObject{
        {str("conversationId"), c->id}, {str("messages"), page}, {str("hasMore"), start > 0}}));
}

// The routes keep the service pointer and fetch the part on each request, so the service must
// outlive them.
void StandInMessages::install(ServiceStandIn& standIn) {
    ServiceStandIn* service = &standIn;
    standIn.part<StandInMessages>().m_service = service;
    const auto messages = [service]() -> StandInMessages& {
        return service->part<StandInMessages>();
    };
    const auto user = [](const Exchange& exchange) { return exchange.user().value_or(QString()); };

    standIn.addRoute("GET", str("social/api/snapshot"), [messages, user](Exchange& exchange) {
        exchange.respond(Reply::json(messages().snapshot(user(exchange))));
    });
    standIn.addRoute("GET", str("social/api/presence"), [messages, user](Exchange& exchange) {
        exchange.respond(Reply::json(messages().presenceBlock(user(exchange))));
    });
    // Unlike the social presence route, this one sends the whole presence objects that the test
    // set, not just their status.
    standIn.addRoute("GET", str("account/api/presence"), [messages, user](Exchange& exchange) {
        exchange.respond(
            Reply::json(QJsonObject{{str("friends"), messages().seenList(user(exchange))}}));
    });
    standIn.addRoute("GET", str("social/api/history"),
                     [messages](Exchange& exchange) { messages().handleHistory(exchange); });
    standIn.addRoute("POST", str("social/api/command"),
                     [messages](Exchange& exchange) { messages().handleCommand(exchange); });
    standIn.addRoute("POST", str("account/api/friends/*"),
                     [messages](Exchange& exchange) { messages().handleFriends(exchange); });
}

QUORB_STANDIN_ROUTES(messages, &StandInMessages::install);

} // namespace quorb::standin
