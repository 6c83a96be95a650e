/*
 * Plays the social service from memory, so the Messages code can run without a network. The calls
 * it hands out go through two small coroutines into a GET side and a POST side, which answer by
 * path with compact JSON. Both sides share one message list: the constructor seeds it, a posted
 * send appends to it, and the snapshot and history answers are built from it at each request. The
 * events answer is constant, so a sent message shows up only through those two. Cancel tokens are
 * ignored, as every answer is ready at once.
 */
#include "MockSocial.h"

#include "Inbox.h"
#include "QuorbError.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace quorb::messages {

namespace {

QByteArray encoded(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// An empty clock falls back to the system's time in milliseconds. The object must be born inside a
// shared_ptr, because calls() takes shared_from_this(), which throws std::bad_weak_ptr without
// such an owner.
std::shared_ptr<MockSocial> MockSocial::make(Clock clock) {
    if (!clock)
        clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    return std::shared_ptr<MockSocial>(new MockSocial(std::move(clock)));
}

MockSocial::MockSocial(Clock clock)
    : m_clock(std::move(clock)) {
    struct Sample {
        const char* author;
        QString body;
        qint64 ageMs;
    };
    // Oldest first, since ordinals follow list order. The third entry replies to the second and
    // repeats its text, so change the two together.
    const QList<Sample> samples{
        {"ivo", QStringLiteral("are you around later?"), 3600000},
        {"me", QStringLiteral("yes, after six"), 3500000},
        {"ivo",
         Inbox::replyBody(QStringLiteral("rematch in Word Duel? I've been practising"),
                          me.displayName(), QStringLiteral("yes, after six")),
         120000},
    };
    // Read once, so that all ages count back from the same instant: the last sample lies 120000
    // ms, two minutes, before it.
    const qint64 now = m_clock();
    for (qsizetype i = 0; i < samples.size(); ++i) {
        // Ordinals start at 1 and leave no gaps; post() and the totals in snapshot() rely on that.
        const qint64 n = i + 1;
        const bool mine = QLatin1StringView(samples[i].author) == QLatin1StringView("me");
        SMessage m;
        m.id = QStringLiteral("m%1").arg(n);
        m.conversationId = QStringLiteral("c1");
        m.ordinal = n;
        m.author = QString::fromLatin1(samples[i].author);
        if (mine)
            m.clientId = QStringLiteral("k%1").arg(n - 1);
        m.body = samples[i].body;
        m.at = double(now - samples[i].ageMs);
        m.deleted = false;
        m.revision = 1;
        m.status = mine ? QStringLiteral("read") : QStringLiteral("sent");
        m_messages.append(m);
    }
}

SocialCalls MockSocial::calls() {
    // Both closures hold a strong reference, so the mock lives as long as either of them does.
    std::shared_ptr<MockSocial> self = shared_from_this();
    return SocialCalls{[self](QString path, QueryItems query, CancelToken) {
                           return answerGet(self, std::move(path), std::move(query));
                       },
                       [self](QString path, QJsonObject body, CancelToken) {
                           return answerPost(self, std::move(path), std::move(body));
                       }};
}

// Takes its arguments by value, because they are kept in the coroutine's frame and outlast the
// closure that made the call. An exception from get() reaches the caller when it awaits the task.
QCoro::Task<QByteArray> MockSocial::answerGet(std::shared_ptr<MockSocial> self, QString path,
                                              QueryItems query) {
    co_return self->get(path, query);
}

QCoro::Task<QByteArray> MockSocial::answerPost(std::shared_ptr<MockSocial> self, QString path,
                                               QJsonObject body) {
    co_return self->post(path, body);
}

SSnapshot MockSocial::snapshot() const {
    SInvite invite;
    invite.id = QStringLiteral("n1");
    invite.kind = QString::fromLatin1(SInvite::challengeKind);
    invite.game = QString::fromLatin1(gameKey);
    invite.title = QString::fromLatin1(gameTitle);
    invite.url = QStringLiteral("/%1/%2/").arg(QLatin1StringView(Inbox::gameSectionKey),
                                               QLatin1StringView(gameKey));
    invite.sender = SPerson{std::nullopt, QStringLiteral("tam"), QStringLiteral("Tam")};
    invite.at = 0;

    SConversation c;
    c.id = QStringLiteral("c1");
    c.peerId = QStringLiteral("ivo");
    c.peer = ivo;
    c.canSend = true;
    // The count doubles as the highest ordinal, so reading through it leaves nothing unread.
    c.total = m_messages.size();
    c.readThrough = m_messages.size();
    c.unread = 0;
    c.muted = false;
    c.pinned = false;
    c.updatedAt = m_messages.isEmpty() ? 0 : m_messages.last().at;
    if (!m_messages.isEmpty())
        c.lastMessage = m_messages.last();

    SSnapshot s;
    s.epoch = QStringLiteral("mock");
    s.cursor = 0;
    s.user = me;
    s.invites = QList<SInvite>{invite};
    s.conversations = {c};
    s.friends = {ivo, tam};
    s.incoming = {pia};
    s.outgoing = {};
    return s;
}

QByteArray MockSocial::get(const QString& path, const QueryItems& query) const {
    if (path == QLatin1StringView("social/api/snapshot"))
        return encoded(snapshot().toJson());
    // Repeats the snapshot's epoch and cursor with no events and no reset, so a poll never reports
    // news.
    if (path == QLatin1StringView("social/api/events"))
        return encoded(QJsonObject{{QStringLiteral("epoch"), QStringLiteral("mock")},
                                   {QStringLiteral("cursor"), 0},
                                   {QStringLiteral("high"), 0},
                                   {QStringLiteral("reset"), false},
                                   {QStringLiteral("events"), QJsonArray()}});
    if (path == QLatin1StringView("social/api/presence"))
        return encoded(SPresenceBlock().toJson());
    if (path == QLatin1StringView("account/api/presence")) {
        const QJsonObject ivoSeen{
            {QStringLiteral("username"), QStringLiteral("ivo")},
            {QStringLiteral("status"), QStringLiteral("online")},
            {QStringLiteral("place"), QLatin1StringView(Inbox::gamePlaceKey)},
            {QStringLiteral("section"), QLatin1StringView(Inbox::gameSectionKey)},
            {QStringLiteral("game"), QLatin1StringView(gameKey)}};
        const QJsonObject tamSeen{{QStringLiteral("username"), QStringLiteral("tam")},
                                  {QStringLiteral("status"), QStringLiteral("idle")},
                                  {QStringLiteral("place"), QStringLiteral("home")},
                                  {QStringLiteral("section"), QJsonValue::Null}};
        return encoded(QJsonObject{{QStringLiteral("friends"), QJsonArray{ivoSeen, tamSeen}}});
    }
    if (path == QLatin1StringView("social/api/history")) {
        // Stays empty when "before" is absent or not a number, and then the whole thread is
        // returned. Only the first "before" item counts.
        std::optional<qint64> limit;
        for (const QueryItem& item : query) {
            if (item.name == QLatin1StringView("before")) {
                bool ok = false;
                const qint64 n = item.value.value_or(QString()).toLongLong(&ok);
                if (ok)
                    limit = n;
                break;
            }
        }
        QJsonArray page;
        for (const SMessage& m : m_messages) {
            // The bound is exclusive: before=3 gives ordinals 1 and 2. Everything below it fits in
            // one page, hence "hasMore" is false.
            if (!limit || m.ordinal < *limit)
                page.append(m.toJson());
        }
        return encoded(QJsonObject{{QStringLiteral("conversationId"), QStringLiteral("c1")},
                                   {QStringLiteral("hasMore"), false},
                                   {QStringLiteral("messages"), page}});
    }
    throw QuorbError::server(QStringLiteral("Mock session."));
}

QByteArray MockSocial::post(const QString& path, const QJsonObject& body) {
    const QJsonValue text = body.value(QStringLiteral("body"));
    // Anything but a send with a text body is acknowledged without changing any state.
    if (path != QLatin1StringView("social/api/command") ||
        body.value(QStringLiteral("type")) != QJsonValue(QStringLiteral("send")) ||
        !text.isString())
        return encoded(QJsonObject{{QStringLiteral("v"), 1}});
    // Continues the seeded numbering: with three samples, the first send becomes "m4" with ordinal
    // 4. This holds because messages are only ever appended.
    const qint64 n = m_messages.size() + 1;
    SMessage m;
    m.id = QStringLiteral("m%1").arg(n);
    m.conversationId = QStringLiteral("c1");
    m.ordinal = n;
    m.author = QStringLiteral("me");
    // Kept with the message, so the sender's own id comes back in later history and snapshot
    // answers.
    const QJsonValue clientId = body.value(QStringLiteral("clientId"));
    if (clientId.isString())
        m.clientId = clientId.toString();
    m.body = text.toString();
    m.at = double(m_clock());
    m.deleted = false;
    m.revision = 1;
    m.status = QStringLiteral("delivered");
    m_messages.append(m);
    return encoded(QJsonObject{{QStringLiteral("v"), 1},
                               {QStringLiteral("conversationId"), QStringLiteral("c1")},
                               {QStringLiteral("messageId"), m.id}});
}

} // namespace quorb::messages
