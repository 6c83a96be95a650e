/*
 * Plays a conversation service from memory: a history of messages, a queue of pending ones, and
 * the status, model, effort and to-do list around them. Changes to these go through changed, which
 * starts a new version and brings waiting polls and open streams up to date. Clients hold the
 * version as a cursor and get back the messages added since; the state and the whole queue come
 * along each time. Sending adds to the history or the queue, and queued messages can be edited,
 * removed or moved on.
 */
#include "StandInDesk.h"

#include "ServiceStandIn.h"
#include "StandInRouteSets.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace quorb::standin {

namespace {

double now() {
    return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

// The blank line ends a server-sent event. Compact JSON has no line breaks of its own, so one data
// line holds the whole batch.
QByteArray streamEvent(const QJsonObject& batch) {
    return "data: " + QJsonDocument(batch).toJson(QJsonDocument::Compact) + "\n\n";
}

} // namespace

QJsonObject StandInDesk::message(const QString& id, const QString& speaker, const QString& text,
                                 const QJsonObject& fields) {
    QJsonObject m{{QStringLiteral("id"), id},
                  {QStringLiteral("speaker"), speaker},
                  {QStringLiteral("text"), text},
                  {QStringLiteral("at"), now()}};
    // Inserted last, so a field named id, speaker, text or at replaces the value set above.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

void StandInDesk::append(const QList<QJsonObject>& messages) {
    m_history.append(messages);
    changed();
}

void StandInDesk::setLead(const QString& status, const QJsonObject& working,
                          const QJsonArray& todos) {
    m_status = status;
    m_working = working;
    m_todos = todos;
    changed();
}

void StandInDesk::setModel(const QString& model, const QString& effort) {
    m_model = model;
    m_effort = effort;
    changed();
}

void StandInDesk::changed() {
    ++m_version;
    // batchSince looks up this list by version, so each version needs its entry: the length of the
    // history at that point. Callers therefore change the history first and call changed after.
    m_countAt.append(int(m_history.size()));
    // The list is emptied before answering, so a poll is answered here at most once and one that
    // arrives meanwhile is kept for the next change.
    const QList<QPointer<Exchange>> polls = std::exchange(m_polls, {});
    for (const QPointer<Exchange>& poll : polls) {
        if (poll && poll->isOpen())
            poll->respond(Reply::json(batchSince(poll->property("since").toString())));
    }
    // Dead or closed streams go first, as the loops below use the pointers unchecked.
    m_streams.removeIf([](const QPointer<Exchange>& s) { return !s || !s->isOpen(); });
    for (const QPointer<Exchange>& stream : std::as_const(m_streams))
        stream->write(streamEvent(batchSince(stream->property("since").toString())));
    // Streams stay open, so each moves on to the new cursor; otherwise the next change would send
    // the same messages again.
    for (const QPointer<Exchange>& stream : std::as_const(m_streams))
        stream->setProperty("since", cursor());
}

// With history lengths 0, 1 and 3 for versions 0 to 2, cursor 1 gives the messages at index 1 and
// 2. A missing cursor gives none, with reset false; text that is no number, or a version out of
// range, gives none, with reset true.
QJsonObject StandInDesk::batchSince(const std::optional<QString>& since) const {
    bool known = false;
    const int version = since ? since->toInt(&known) : 0;
    known = known && version >= 0 && version < m_countAt.size();
    QJsonArray messages;
    // No cursor: state only. A cursor the service never gave: the copy is stale.
    if (known) {
        for (qsizetype i = m_countAt[version]; i < m_history.size(); ++i)
            messages.append(m_history[i]);
    }
    // The queue is sent whole, since its messages can change or vanish without a trace in the
    // history lengths.
    QJsonArray pending;
    for (const QJsonObject& m : m_pending)
        pending.append(m);
    QJsonObject batch{{QStringLiteral("cursor"), cursor()},
                      {QStringLiteral("reset"), since.has_value() && !known},
                      {QStringLiteral("messages"), messages},
                      {QStringLiteral("pending"), pending},
                      {QStringLiteral("status"), m_status},
                      {QStringLiteral("model"), m_model},
                      {QStringLiteral("effort"), m_effort},
                      {QStringLiteral("rev"), cursor()}};
    if (!m_working.isEmpty())
        batch.insert(QStringLiteral("working"), m_working);
    if (!m_todos.isEmpty())
        batch.insert(QStringLiteral("todos"), m_todos);
    return batch;
}

// Takes up to limit messages that end just before the given id. With 120 in the history and a
// limit of 50, the first page holds indexes 70 to 119 and gives the id of message 70 as before;
// asking with that id gives 20 to 69. A page that reaches the start has a null before.
QJsonObject StandInDesk::page(const std::optional<QString>& before, int limit) const {
    qsizetype end = m_history.size();
    if (before) {
        for (qsizetype i = 0; i < m_history.size(); ++i) {
            if (m_history[i].value(QStringLiteral("id")).toString() == *before) {
                end = i;
                break;
            }
        }
    }
    const qsizetype start = std::max<qsizetype>(0, end - std::max(limit, 0));
    QJsonArray messages;
    for (qsizetype i = start; i < end; ++i)
        messages.append(m_history[i]);
    // The queue follows the end of the history, so it joins the latest page and not the older
    // ones.
    if (!before) {
        for (const QJsonObject& m : m_pending)
            messages.append(m);
    }
    QJsonObject page{{QStringLiteral("messages"), messages},
                     {QStringLiteral("before"),
                      start > 0 ? m_history[start].value(QStringLiteral("id")) : QJsonValue()},
                     {QStringLiteral("cursor"), cursor()},
                     {QStringLiteral("state"), m_status},
                     {QStringLiteral("model"), m_model},
                     {QStringLiteral("effort"), m_effort},
                     {QStringLiteral("rev"), cursor()}};
    if (!m_working.isEmpty())
        page.insert(QStringLiteral("working"), m_working);
    if (!m_todos.isEmpty())
        page.insert(QStringLiteral("todos"), m_todos);
    return page;
}

void StandInDesk::handleSend(Exchange& exchange) {
    const QJsonObject body = exchange.request().json();
    const QString id = QStringLiteral("send-%1").arg(m_next++);
    const bool queue = m_status == QLatin1StringView("working") &&
                       !body.value(QStringLiteral("interrupt")).toBool();
    QJsonObject fields{{QStringLiteral("send_id"), id},
                       {QStringLiteral("state"), queue ? "queued" : "sent"},
                       {QStringLiteral("pending"), queue}};
    for (const char* key : {"reply_to", "client_id"}) {
        const QString name = QString::fromLatin1(key);
        if (body.contains(name))
            fields.insert(name, body.value(name));
    }
    const QJsonObject m =
        message(id, QStringLiteral("me"), body.value(QStringLiteral("text")).toString(), fields);
    if (queue)
        m_pending.append(m);
    else
        m_history.append(m);
    changed();
    Reply answer = Reply::json(QJsonObject{{QStringLiteral("id"), id},
                                           {QStringLiteral("at"), m.value(QStringLiteral("at"))},
                                           {QStringLiteral("state"), queue ? "queued" : "sent"}});
    // The message is already stored and announced by now, so while answers are held a client can
    // see it in polls and streams before its own request is answered.
    if (holdSendAnswers) {
        m_heldAnswers.append({&exchange, std::move(answer)});
        return;
    }
    exchange.respond(std::move(answer));
}

void StandInDesk::releaseSendAnswers() {
    holdSendAnswers = false;
    const auto held = std::exchange(m_heldAnswers, {});
    for (const auto& [exchange, answer] : held) {
        if (exchange && exchange->isOpen())
            exchange->respond(answer);
    }
}

void StandInDesk::handleQueued(Exchange& exchange) {
    const QString prefix = QStringLiteral("desk/api/queued/");
    const QString id =
        QUrl::fromPercentEncoding(exchange.request().path.mid(prefix.size()).toUtf8());
    const QJsonObject body = exchange.request().json();
    const QString action = body.value(QStringLiteral("action")).toString();
    const auto it = std::find_if(m_pending.begin(), m_pending.end(), [&id](const QJsonObject& m) {
        return m.value(QStringLiteral("id")).toString() == id;
    });
    if (it == m_pending.end()) {
        exchange.respond(Reply::error(404, QStringLiteral("not_found"),
                                      QStringLiteral("That message is no longer queued.")));
        return;
    }
    if (action == QLatin1StringView("edit")) {
        it->insert(QStringLiteral("text"), body.value(QStringLiteral("text")).toString());
    } else if (action == QLatin1StringView("remove") || action == QLatin1StringView("now")) {
        // Copied first, because erase invalidates the iterator. With now the message goes to the
        // end of the history and keeps its id and time; with remove the copy is dropped.
        QJsonObject m = *it;
        m_pending.erase(it);
        if (action == QLatin1StringView("now")) {
            m.insert(QStringLiteral("state"), QStringLiteral("sent"));
            m.insert(QStringLiteral("pending"), false);
            m_history.append(m);
        }
    } else {
        exchange.respond(
            Reply::error(400, QStringLiteral("bad_action"), QStringLiteral("Unknown action.")));
        return;
    }
    changed();
    exchange.respond(Reply::json(QJsonObject{{QStringLiteral("ok"), true}}));
}

void StandInDesk::install(ServiceStandIn& standIn) {
    // The routes run after install has returned, so they capture this pointer by value and ask for
    // the part when a request needs it.
    ServiceStandIn* service = &standIn;
    const auto desk = [service]() -> StandInDesk& { return service->part<StandInDesk>(); };

    standIn.addRoute("GET", QStringLiteral("desk/api/conversation"), [desk](Exchange& exchange) {
        const Request& request = exchange.request();
        const int limit =
            request.queryValue(QStringLiteral("limit")).value_or(QStringLiteral("50")).toInt();
        exchange.respond(
            Reply::json(desk().page(request.queryValue(QStringLiteral("before")), limit)));
    });

    standIn.addRoute("GET", QStringLiteral("desk/api/events"), [desk](Exchange& exchange) {
        StandInDesk& d = desk();
        const auto since = exchange.request().queryValue(QStringLiteral("since"));
        // A missing cursor never equals the current one, so it is answered at once, and below this
        // test since is sure to hold a value.
        if (since != d.cursor()) {
            exchange.respond(Reply::json(d.batchSince(since)));
            return;
        }
        // Nothing new yet: wait for a change, or answer an empty batch at the time-out.
        exchange.setProperty("since", *since);
        d.m_polls.append(&exchange);
        QPointer<Exchange> poll(&exchange);
        // With the exchange as context, the timer dies with it. A poll that a change has already
        // answered is skipped by the checks.
        QTimer::singleShot(d.pollTimeoutMs, &exchange, [desk, poll] {
            if (poll && poll->isOpen() && !poll->hasBegun())
                poll->respond(Reply::json(desk().batchSince(poll->property("since").toString())));
        });
    });

    standIn.addRoute("GET", QStringLiteral("desk/api/stream"), [desk](Exchange& exchange) {
        StandInDesk& d = desk();
        const auto since = exchange.request().queryValue(QStringLiteral("since"));
        exchange.begin(200, {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}});
        exchange.write(": connected\n\n");
        // A client that is up to date gets no first batch. In both cases since then moves to the
        // current cursor, so that the next change sends just what is new.
        if (since != d.cursor())
            exchange.write(streamEvent(d.batchSince(since)));
        exchange.setProperty("since", d.cursor());
        d.m_streams.append(&exchange);
    });

    standIn.addRoute("POST", QStringLiteral("desk/api/message"),
                     [desk](Exchange& exchange) { desk().handleSend(exchange); });
    standIn.addRoute("POST", QStringLiteral("desk/api/queued/*"),
                     [desk](Exchange& exchange) { desk().handleQueued(exchange); });

    standIn.addRoute("POST", QStringLiteral("desk/api/upload"), [](Exchange& exchange) {
        const QString name =
            exchange.request().queryValue(QStringLiteral("name")).value_or(QString());
        exchange.respond(Reply::json(
            QJsonObject{{QStringLiteral("path"), QStringLiteral("/home/quorb/uploads/") + name}}));
    });

    standIn.addRoute("GET", QStringLiteral("desk/api/paths"), [desk](Exchange& exchange) {
        const QString q = exchange.request().queryValue(QStringLiteral("q")).value_or(QString());
        QJsonArray paths;
        // An empty q is a prefix of any path, so without a query the whole list comes back.
        for (const QString& path : std::as_const(desk().paths)) {
            if (path.startsWith(q))
                paths.append(path);
        }
        exchange.respond(Reply::json(QJsonObject{{QStringLiteral("paths"), paths}}));
    });

    standIn.addRoute("GET", QStringLiteral("desk/api/usage"), [desk](Exchange& exchange) {
        QJsonObject usage = desk().usage;
        // With no usage set, the answer is made up: 12.5 percent used and a reset 259200 seconds,
        // three days, ahead.
        if (usage.isEmpty()) {
            usage = QJsonObject{{QStringLiteral("used_percentage"), 12.5},
                                {QStringLiteral("resets_at"), now() + 259200},
                                {QStringLiteral("at"), now()},
                                {QStringLiteral("stale"), false}};
        }
        exchange.respond(Reply::json(usage));
    });
}

QUORB_STANDIN_ROUTES(desk, &StandInDesk::install);

} // namespace quorb::standin
