/*
 * Keeps a client's conversations in step with the service and sends what the user writes. run()
 * repeats a cycle: without an epoch a full refresh() from a snapshot, otherwise a tick() that
 * reads the events after m_cursor and reloads what they touch. A failed cycle clears the epoch, so
 * the next one starts from a snapshot again. Written messages wait in m_outbox, from send()
 * through afterSend() to flush(), until they are confirmed or discarded. A coroutine may resume
 * after the model is gone, so a QPointer is tested after a wait before members are used.
 */
#include "MessagesModel.h"

#include "Inbox.h"
#include "MessagesOutbox.h"
#include "QuorbError.h"
#include "RecordReader.h"
#include "RedirectPolicy.h"
#include "SAck.h"
#include "SEvents.h"
#include "SHistory.h"
#include "SeenList.h"
#include "WallClock.h"

#include <QDateTime>
#include <QPointer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

namespace quorb::messages {

namespace {

// Minus infinity rather than zero: `now() < m_due` is then false and `now() - m_seenAt` exceeds
// any interval, whatever point the injected clock counts from.
constexpr double distantPast = -std::numeric_limits<double>::infinity();
constexpr double slice = 0.25;     // seconds between looks at `due`
constexpr int pageLimit = 20;      // event pages per tick
constexpr double seenEvery = 30;   // seconds between presence requests
constexpr double typingEvery = 4;  // seconds between typing signals
constexpr double dayLimit = 86400; // an outbox entry older than this is not sent
const QString overLimit = QStringLiteral("That's over the limit: 4,000 characters and 40 lines.");
const QString dayOld = QStringLiteral("This message is over a day old. Review it before retrying.");
const QString unconfirmed = QStringLiteral("Delivery unconfirmed. quorb retries safely.");
const QString olderFailed = QStringLiteral("Couldn't load older messages.");

// Rounds to the nearest millisecond instead of cutting off: 1.2346 s becomes 1235 ms, not 1234.
QDateTime dateAt(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000)), Qt::UTC);
}

double secondsOf(const QDateTime& date) {
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

// Gives "/play/". The closing slash matters to the prefix tests in invitePage: "/playground" must
// not count as a page of the game section.
QString gamePrefix() {
    return QLatin1Char('/') + QLatin1StringView(Inbox::gameSectionKey) + QLatin1Char('/');
}

// A reply that carries message bodies, decoded on a worker: a body of a megabyte costs the
// interface nothing while it is read. Exceptions do not cross QtConcurrent; an error travels as
// a value and is thrown here again.
template <typename Record> QCoro::Task<Record> decodeAside(QByteArray bytes, CancelToken cancel) {
    using Decoded = std::variant<Record, std::exception_ptr>;
    // The worker captures its own copy of the bytes, so it doesn't depend on this coroutine's
    // frame while it parses.
    QFuture<Decoded> decoding = QtConcurrent::run([bytes]() -> Decoded {
        try {
            return Record::fromJson(bytes);
        } catch (...) {
            return std::current_exception();
        }
    });
    Decoded decoded = co_await decoding;
    // Tested before the result is opened, so a read that was cancelled meanwhile ends as a
    // cancellation even if the bytes also failed to parse.
    cancel.throwIfCancelled();
    if (auto* error = std::get_if<std::exception_ptr>(&decoded))
        std::rethrow_exception(*error);
    co_return std::get<Record>(std::move(decoded));
}

// A message received again takes the body already held for it when the two are equal (its
// marks may have changed meanwhile): a long body stays one string in memory however often the
// page or the snapshot that holds it arrives.
void shareKnown(SMessage& fresh, const SMessage& known) {
    // QString shares its buffer between copies, so assigning the equal text drops the fresh buffer
    // and points both messages at the one already held.
    if (fresh.id == known.id && fresh.body == known.body)
        fresh.body = known.body;
}

void shareKnown(QList<SMessage>& fresh, const QList<SMessage>& known) {
    // An index by id keeps the pass linear in the two lists. If an id occurs twice in `known`, the
    // later entry is the one compared.
    QHash<QString, qsizetype> at;
    at.reserve(known.size());
    for (qsizetype i = 0; i < known.size(); ++i)
        at.insert(known[i].id, i);
    for (SMessage& m : fresh) {
        if (const auto found = at.constFind(m.id); found != at.constEnd())
            shareKnown(m, known[*found]);
    }
}

} // namespace

// These defaults treat the app as active and ignore requests to open a page. A host that needs
// real answers has to pass its own Environment.
MessagesModel::Environment MessagesModel::Environment::system() {
    return {WallClock::reader(), ContinuousClock::sleeper(), [] { return true; },
            [](const QUrl&) {}, ServiceOrigin::current()};
}

// Starts no work by itself: nothing is requested until run(), setOpen() or another action is
// called.
MessagesModel::MessagesModel(SocialCalls calls, std::function<void()> signedOut, bool persist,
                             Environment environment, QObject* parent)
    : QObject(parent)
    , m_calls(std::move(calls))
    , m_signedOut(std::move(signedOut))
    , m_persist(persist)
    , m_env(std::move(environment))
    , m_due(distantPast)
    , m_seenAt(distantPast) {}

// Cancels the token that the coroutines wait on, alone or joined with the caller's. Those that
// resume later find their QPointer empty and leave without touching members.
MessagesModel::~MessagesModel() {
    m_alive.cancel();
}

// The one way a plain property changes: an equal value emits nothing, so a sync cycle that brings
// no news causes no redraw. The field is stored before the signal, so a slot that reads it back
// sees the new value.
template <class T> void MessagesModel::assign(T& field, T value, void (MessagesModel::*signal)()) {
    if (field == value)
        return;
    field = std::move(value);
    Q_EMIT(this->*signal)();
}

void MessagesModel::setOpen(std::optional<QString> id) {
    if (id == m_open)
        return;
    assign(m_open, std::move(id), &MessagesModel::openChanged);
    // The quoted message belongs to the conversation just left, so a pending reply must not carry
    // over to the next one.
    setReplyingTo(std::nullopt);
    if (m_open)
        openReaction(*m_open);
}

void MessagesModel::setReplyingTo(std::optional<SMessage> message) {
    assign(m_replyingTo, std::move(message), &MessagesModel::replyingToChanged);
}

void MessagesModel::setError(std::optional<QString> error) {
    assign(m_error, std::move(error), &MessagesModel::errorChanged);
}

// Cuts short the wait in loop(), which looks at m_due once per slice, so the next cycle begins
// within about a quarter of a second. It works on a waiting loop only: the end of a cycle sets
// m_due anew.
void MessagesModel::wake() {
    m_due = distantPast;
}

// Empty until the first snapshot has named the user. Callers that need a real subject test
// m_me->subject themselves, as acknowledge() and save() do.
QString MessagesModel::mySubject() const {
    return m_me ? m_me->subject.value_or(QString()) : QString();
}

QString MessagesModel::freshId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// Changes the list in memory only. A caller whose change must survive a restart calls save()
// afterwards.
void MessagesModel::setOutbox(QList<OutboxItem> outbox) {
    assign(m_outbox, std::move(outbox), &MessagesModel::outboxChanged);
}

void MessagesModel::setThread(const QString& id, QList<SMessage> thread) {
    // Bodies are shared with the conversation's last message and with the old thread before the
    // comparison, so the same long text isn't held once per list.
    for (const SConversation& c : std::as_const(m_conversations)) {
        if (c.id != id || !c.lastMessage)
            continue;
        for (SMessage& m : thread)
            shareKnown(m, *c.lastMessage);
    }
    const auto it = m_threads.constFind(id);
    if (it != m_threads.constEnd()) {
        shareKnown(thread, *it);
        // An unchanged thread keeps the old list and sends no signal, which is the common case
        // when the latest page is read again.
        if (*it == thread)
            return;
    }
    m_threads.insert(id, std::move(thread));
    Q_EMIT threadsChanged();
}

void MessagesModel::setMore(const QString& id, bool more) {
    // A missing entry isn't the same as a stored false: the first answer for a conversation is
    // recorded and signalled even if it says there is nothing older.
    const auto it = m_more.constFind(id);
    if (it != m_more.constEnd() && *it == more)
        return;
    m_more.insert(id, more);
    Q_EMIT moreChanged();
}

// The sync loop.

QCoro::Task<void> MessagesModel::run(CancelToken cancel) {
    if (cancel.isCancelled() || m_alive.isCancelled())
        co_return;
    // The loop ends on whichever comes first, the caller's cancellation or the model's own end.
    const CancelToken token = either(cancel, m_alive);
    try {
        co_await loop(token);
    } catch (...) {
        // Only a cancellation or the model going away gets here; neither is an error.
    }
}

QCoro::Task<void> MessagesModel::loop(CancelToken cancel) {
    QPointer<MessagesModel> self(this);
    // Copied out of the model, so that the sleep in progress doesn't depend on a member that may
    // be destroyed during it.
    const SleepFn sleep = m_env.sleep;
    int failures = 0;
    while (!cancel.isCancelled()) {
        std::exception_ptr error;
        try {
            // The epoch selects the kind of cycle. It is absent at the start and after a failure,
            // and both cases need the whole state again before events can be applied to it.
            if (m_epoch)
                co_await tick(cancel);
            else
                co_await refresh(cancel);
        } catch (...) {
            error = std::current_exception();
        }
        // Must come before the error is looked at, since the branches below write to members.
        if (!self || cancel.isCancelled())
            co_return;
        if (!error) {
            assign(m_reconnecting, false, &MessagesModel::reconnectingChanged);
            failures = 0;
            // With a conversation open in an active app the next cycle follows after 3 seconds,
            // otherwise after 10. The pause counts from the end of the cycle, so a slow one never
            // overlaps the next.
            m_due = now() + (m_open && m_env.isActive() ? 3 : 10);
        } else if (isNotSignedIn(error)) {
            // Ends the loop for good. Syncing after a new sign-in takes another call of run().
            m_signedOut();
            co_return;
        } else if (isCancelled(error)) {
            co_return;
        } else {
            ++failures;
            m_epoch.reset();
            assign(m_reconnecting, true, &MessagesModel::reconnectingChanged);
            // The pause doubles with each failure in a row and stops at a minute: 5, 10, 20, 40,
            // then 60 instead of 80 seconds. Capping the count at 8 keeps the power small however
            // long the outage lasts.
            m_due = now() + std::min(60.0, 5.0 * std::pow(2.0, std::min(failures, 8) - 1));
        }
        // Sleeps in slices instead of once until m_due, because wake() and cancellation can move
        // the end of the wait while it runs.
        while (now() < m_due && !cancel.isCancelled()) {
            try {
                co_await sleep(slice, cancel);
            } catch (...) {
                // An interrupted sleep is a slice like any other; the checks follow.
            }
            if (!self)
                co_return;
        }
    }
}

// Fetches the account's current state and publishes it field by field. It leaves m_epoch and
// m_cursor alone: refresh() takes them from the returned value, while tick() has already moved its
// cursor through the events and ignores the result.
QCoro::Task<SSnapshot> MessagesModel::snapshot(CancelToken cancel) {
    QPointer<MessagesModel> self(this);
    const auto get = m_calls.get;
    const QString path = QStringLiteral("social/api/snapshot");
    const QueryItems query;
    const QByteArray bytes = co_await get(path, query, cancel);
    if (!self)
        throw Cancelled();
    SSnapshot s = co_await decodeAside<SSnapshot>(bytes, cancel);
    if (!self)
        throw Cancelled();
    // Another account's snapshot: this session is no longer the one the screen belongs to.
    if (m_me && m_me->subject != s.user.subject)
        throw QuorbError::notSignedIn();
    // The user is published before the lists, so a slot that runs on a later signal and compares
    // authors or names already knows who "me" is.
    assign(m_me, std::optional<SPerson>(s.user), &MessagesModel::meChanged);
    // A conversation's last message is the one it had before, or one its thread holds.
    for (SConversation& c : s.conversations) {
        if (!c.lastMessage)
            continue;
        for (const SConversation& before : std::as_const(m_conversations)) {
            if (before.id == c.id && before.lastMessage)
                shareKnown(*c.lastMessage, *before.lastMessage);
        }
        // value() yields an empty list for a conversation with no kept thread, so the loop then
        // does nothing.
        for (const SMessage& m : m_threads.value(c.id))
            shareKnown(*c.lastMessage, m);
    }
    assign(m_conversations, s.conversations, &MessagesModel::conversationsChanged);
    assign(m_friends, s.friends, &MessagesModel::friendsChanged);
    assign(m_incoming, s.incoming, &MessagesModel::incomingChanged);
    assign(m_outgoing, s.outgoing, &MessagesModel::outgoingChanged);
    // A reply without invitations clears the list, the same as one with an empty list.
    assign(m_invites, s.invites.value_or(QList<SInvite>()), &MessagesModel::invitesChanged);
    assign(m_typing, s.presence.typing, &MessagesModel::typingChanged);
    co_return s;
}

// Rebuilds the state from a snapshot. The order counts: the snapshot names the user, whose outbox
// can then be loaded; acknowledge() needs the open thread that loadLatest() brings; flush() does
// nothing until m_loaded is set.
QCoro::Task<void> MessagesModel::refresh(CancelToken cancel) {
    QPointer<MessagesModel> self(this);
    const SSnapshot s = co_await snapshot(cancel);
    if (!self)
        throw Cancelled();

    // Only the open thread is carried over. The events between the old cursor and the new one are
    // skipped, so nothing would mark the other threads as outdated; they load afresh when opened.
    // The open one is checked against the latest page below.
    QHash<QString, QList<SMessage>> threads;
    QHash<QString, bool> more;
    if (m_open) {
        if (const auto it = m_threads.constFind(*m_open); it != m_threads.constEnd())
            threads.insert(*m_open, *it);
        if (const auto it = m_more.constFind(*m_open); it != m_more.constEnd())
            more.insert(*m_open, *it);
    }
    assign(m_threads, threads, &MessagesModel::threadsChanged);
    assign(m_more, more, &MessagesModel::moreChanged);
    // Epoch and cursor come from the same snapshot, so the next tick() asks for exactly what
    // happened after it, including changes made while the steps below were waiting.
    m_epoch = s.epoch;
    m_cursor = s.cursor;

    // Done once per model. Later refreshes must not read the stored outbox again, because m_outbox
    // is then the newer of the two.
    if (!m_loaded) {
        if (m_persist && m_me && m_me->subject) {
            QList<OutboxItem> items = MessagesOutbox::load(*m_me->subject, dateAt(now()));
            // Keep anything written before the file was read, rather than lose it.
            for (const OutboxItem& item : std::as_const(m_outbox)) {
                // Matched by client id, so an entry found both in the file and in memory appears
                // once; the stored copy is kept and entries known only to memory follow it.
                const bool known =
                    std::any_of(items.begin(), items.end(),
                                [&](const OutboxItem& i) { return i.clientId == item.clientId; });
                if (!known)
                    items.append(item);
            }
            setOutbox(items);
        }
        // Set only after the stored entries are in place, because it opens the gate in flush().
        assign(m_loaded, true, &MessagesModel::loadedChanged);
    }

    co_await refreshSeen(cancel);
    if (!self)
        throw Cancelled();
    if (m_open) {
        const QString open = *m_open;
        co_await loadLatest(open, cancel);
        if (!self)
            throw Cancelled();
    }
    co_await acknowledge(cancel);
    if (!self)
        throw Cancelled();
    co_await flush(cancel);
}

// Brings the state forward from m_cursor. The events are used only as a hint of what changed; the
// content itself is read again through snapshot() and loadLatest().
QCoro::Task<void> MessagesModel::tick(CancelToken cancel) {
    if (!m_epoch)
        co_return;
    QPointer<MessagesModel> self(this);
    const auto get = m_calls.get;
    // Copied because m_epoch may be cleared during a wait, and each page has to be asked for and
    // compared under the epoch this tick began with.
    const QString epoch = *m_epoch;
    QSet<QString> touched;
    int pages = 0;
    bool anyEvent = false;
    bool policy = false;
    while (true) {
        const QString path = QStringLiteral("social/api/events");
        const QueryItems query{{QStringLiteral("epoch"), epoch},
                               {QStringLiteral("after"), QString::number(m_cursor)}};
        const QByteArray bytes = co_await get(path, query, cancel);
        if (!self)
            throw Cancelled();
        const SEvents batch = SEvents::fromJson(bytes);
        // The cursor means nothing under another epoch, so the events of this reply are dropped
        // and the whole state is read again.
        if (batch.reset || batch.epoch != epoch) {
            m_epoch.reset();
            co_await refresh(cancel);
            co_return;
        }
        for (const SEvents::Event& event : batch.events) {
            if (event.conversationId)
                touched.insert(*event.conversationId);
            if (event.kind == QLatin1StringView("policy"))
                policy = true;
        }
        anyEvent = anyEvent || !batch.events.isEmpty();
        m_cursor = batch.cursor;
        // Continues while the service holds events beyond the cursor, up to 20 requests. What
        // remains after the twentieth page is picked up by the next tick, since m_cursor has kept
        // its place.
        if (batch.cursor < batch.high && ++pages < pageLimit)
            continue;
        break;
    }

    if (anyEvent) {
        co_await snapshot(cancel);
        if (!self)
            throw Cancelled();
        if (policy) {
            // A "policy" event makes every kept thread doubtful, so all are dropped along with
            // their paging flags. The open one then loads as if for the first time, even when no
            // event named it.
            assign(m_threads, QHash<QString, QList<SMessage>>(), &MessagesModel::threadsChanged);
            assign(m_more, QHash<QString, bool>(), &MessagesModel::moreChanged);
        }
        if (m_open && (policy || touched.contains(*m_open))) {
            const QString open = *m_open;
            co_await loadLatest(open, cancel);
            if (!self)
                throw Cancelled();
        }
    } else if (m_open) {
        // A snapshot would have brought the typing times with it. In a quiet tick they are asked
        // for separately, and only while a conversation is open.
        const QString path = QStringLiteral("social/api/presence");
        const QueryItems query;
        const QByteArray bytes = co_await get(path, query, cancel);
        if (!self)
            throw Cancelled();
        assign(m_typing, SPresenceBlock::fromJson(bytes).typing, &MessagesModel::typingChanged);
    }
    if (now() - m_seenAt > seenEvery) {
        co_await refreshSeen(cancel);
        if (!self)
            throw Cancelled();
    }
    co_await acknowledge(cancel);
    if (!self)
        throw Cancelled();
    co_await flush(cancel);
}

// Never fails its caller: errors and cancellation both end here. It also returns normally when the
// model is gone, which is why callers test their QPointer next.
QCoro::Task<void> MessagesModel::refreshSeen(CancelToken cancel) {
    QPointer<MessagesModel> self(this);
    const auto get = m_calls.get;
    // Noted before the request, so a failed one also waits its 30 seconds instead of being
    // repeated on each tick.
    m_seenAt = now();
    try {
        const QString path = QStringLiteral("account/api/presence");
        const QueryItems query;
        const QByteArray bytes = co_await get(path, query, cancel);
        if (!self)
            co_return;
        QHash<QString, Seen> seen;
        for (const Seen& entry : SeenList::fromJson(bytes).friends) {
            // When a username occurs twice, the first record counts.
            if (!seen.contains(entry.username))
                seen.insert(entry.username, entry);
        }
        assign(m_seen, seen, &MessagesModel::seenChanged);
    } catch (...) {
        // Presence is a nicety: a failure keeps what was known, and the next try comes later.
    }
}

// History.

QCoro::Task<void> MessagesModel::loadLatest(QString id) {
    // Runs for as long as the model lives, independent of the token given to run(). Errors reach
    // the caller.
    co_await loadLatest(std::move(id), m_alive);
}

QCoro::Task<void> MessagesModel::loadLatest(QString id, CancelToken cancel) {
    QPointer<MessagesModel> self(this);
    const auto get = m_calls.get;
    const QString path = QStringLiteral("social/api/history");
    const QueryItems query{{QStringLiteral("conversationId"), id}};
    const QByteArray bytes = co_await get(path, query, cancel);
    if (!self)
        throw Cancelled();
    const SHistory page = co_await decodeAside<SHistory>(bytes, cancel);
    if (!self)
        throw Cancelled();
    // A page that names another conversation is ignored rather than merged into this thread.
    if (page.conversationId != id)
        co_return;
    const auto kept = m_threads.constFind(id);
    if (kept == m_threads.constEnd() || !reachesBack(page, *kept)) {
        // A first load, or more new messages than a page since the thread was kept: merged,
        // the ones in between would be a hole that paging never fills. Start again from here.
        setThread(id, Inbox::merge({}, page.messages));
        setMore(id, page.hasMore);
    } else {
        // The flag for older messages stays as it is: it describes the far end of the kept thread,
        // and the newest page says nothing about that.
        setThread(id, Inbox::merge(*kept, page.messages));
    }
    // Comes after setThread(), because it looks for the confirmed client ids in the stored thread.
    settle(id);
}

// Tells whether a latest page joins the kept thread without a gap. With a thread that ends at
// ordinal 40, a page of 41 to 60 joins, because 41 is 40 + 1; a page of 45 to 64 with more behind
// it doesn't, since 41 to 44 would be missing.
bool MessagesModel::reachesBack(const SHistory& page, const QList<SMessage>& thread) {
    // A page with nothing older behind it holds the conversation from its beginning, so no gap is
    // possible. With either list empty there is nothing to compare.
    if (!page.hasMore || page.messages.isEmpty() || thread.isEmpty())
        return true;
    const auto byOrdinal = [](const SMessage& a, const SMessage& b) {
        return a.ordinal < b.ordinal;
    };
    const qint64 oldest =
        std::min_element(page.messages.begin(), page.messages.end(), byOrdinal)->ordinal;
    const qint64 newest = std::max_element(thread.begin(), thread.end(), byOrdinal)->ordinal;
    // The test against the maximum comes first, because adding one to the largest qint64 would
    // overflow, which is undefined for signed integers.
    return oldest <= newest ||
           (newest < std::numeric_limits<qint64>::max() && oldest == newest + 1);
}

// Adds the page before the oldest kept message. It does nothing when no more is known to exist or
// a request for the same conversation is under way, so repeated scrolling costs one request.
QCoro::Task<void> MessagesModel::loadOlder(QString id) {
    if (!m_more.value(id, false) || m_olderLoading.contains(id))
        co_return;
    const QList<SMessage> thread = m_threads.value(id);
    // Merged threads are ordered by ordinal, so the first entry that isn't an outbox row is the
    // oldest one of the service.
    const auto oldest = std::find_if(thread.begin(), thread.end(), [](const SMessage& m) {
        return !m.id.startsWith(QLatin1StringView(Inbox::localPrefix));
    });
    if (oldest == thread.end())
        co_return;
    QPointer<MessagesModel> self(this);
    const auto get = m_calls.get;
    const CancelToken cancel = m_alive;
    const qint64 before = oldest->ordinal;
    // Marked before the first wait; a second call arriving while the request runs would otherwise
    // pass the test at the top.
    m_olderLoading.insert(id);
    try {
        const QString path = QStringLiteral("social/api/history");
        const QueryItems query{{QStringLiteral("conversationId"), id},
                               {QStringLiteral("before"), QString::number(before)}};
        const QByteArray bytes = co_await get(path, query, cancel);
        if (!self)
            co_return;
        const SHistory page = co_await decodeAside<SHistory>(bytes, cancel);
        if (!self)
            co_return;
        // The thread was dropped or loaded afresh meanwhile: this page no longer joins it.
        const QList<SMessage> now = m_threads.value(id);
        const auto first = std::find_if(now.begin(), now.end(), [](const SMessage& m) {
            return !m.id.startsWith(QLatin1StringView(Inbox::localPrefix));
        });
        // The page ends just before the old first message, so it fits only if that message is
        // still first. If the thread was asked for before ordinal 100 and now starts at 300,
        // merging would leave a hole between them.
        if (first != now.end() && first->ordinal == before) {
            setThread(id, Inbox::merge(now, page.messages));
            setMore(id, page.hasMore);
        }
    } catch (...) {
        if (!self)
            co_return;
        const std::exception_ptr error = std::current_exception();
        if (isNotSignedIn(error)) {
            m_signedOut();
        } else if (!isCancelled(error)) {
            // Stops paging for this conversation, so the view doesn't repeat a failing request at
            // each scroll. The flag returns when the thread is loaded from scratch.
            setMore(id, false);
            setError(olderFailed);
        }
    }
    m_olderLoading.remove(id);
}

// Shows the opened conversation at once instead of after the loop's pause, then wakes the loop so
// that a whole cycle, with its acknowledgements, follows.
QCoro::Task<void> MessagesModel::openReaction(QString id) {
    QPointer<MessagesModel> self(this);
    try {
        co_await loadLatest(id, m_alive);
    } catch (...) {
        // The sync cycle pulled forward below tries again.
    }
    if (self)
        wake();
}

// Derived reads.

std::optional<SConversation> MessagesModel::conversation(const QString& id) const {
    for (const SConversation& c : m_conversations) {
        if (c.id == id)
            return c;
    }
    return std::nullopt;
}

QList<SMessage> MessagesModel::shown(const QString& id) const {
    // Outbox rows are added on reading and not stored in m_threads, so a change of the outbox
    // shows without touching the thread.
    return Inbox::rows(m_threads.value(id), m_outbox, id, mySubject());
}

bool MessagesModel::isTyping(const QString& id) const {
    // The service's expiry times are in milliseconds and now() is in seconds, hence the factor. An
    // absent entry counts as 0, long past.
    return m_typing.value(id, 0) > now() * 1000;
}

// Finishes when the peer's typing time has run out, so a view can wait on it instead of polling.
// Cancellation ends it with an exception, not a normal return.
QCoro::Task<void> MessagesModel::typingEnds(QString id, CancelToken cancel) {
    QPointer<MessagesModel> self(this);
    const SleepFn sleep = m_env.sleep;
    const CancelToken token = either(cancel, m_alive);
    while (isTyping(id)) {
        // Read afresh after each wait: a later expiry from the service extends it. A time far
        // off is waited for an hour at a time.
        const double left = m_typing.value(id, 0) / 1000 - now();
        // The lower bound keeps the sleep above zero when the expiry passes between the two
        // readings of the clock. With 5 seconds left it sleeps 5, with two days left one hour, and
        // then looks again.
        co_await sleep(std::clamp(left, 0.001, 3600.0), token);
        if (!self)
            throw Cancelled();
        token.throwIfCancelled();
    }
}

// Searches the user, then the friends, then the conversation partners, where a current peer record
// goes before a former one. An unknown subject gets "Someone", so callers always have a word to
// show.
QString MessagesModel::name(const QString& subject) const {
    if (m_me && m_me->subject == subject)
        return m_me->displayName();
    for (const SPerson& f : m_friends) {
        if (f.subject == subject)
            return f.displayName();
    }
    for (const SConversation& c : m_conversations) {
        if (c.peerId != subject)
            continue;
        if (c.peer)
            return c.peer->displayName();
        if (c.former)
            return c.former->displayName();
        return QStringLiteral("Someone");
    }
    return QStringLiteral("Someone");
}

// The outbox.

QCoro::Task<QByteArray> MessagesModel::command(QJsonObject body, QString clientId,
                                               CancelToken cancel) {
    // A copy, because the coroutine uses the function during the wait and the model may be
    // destroyed by then.
    const auto post = m_calls.post;
    // The id is added here for every command, replacing one already in the body. A repeated send
    // passes the same id again; the other commands take a fresh one.
    body.insert(QStringLiteral("clientId"), clientId);
    const QString path = QStringLiteral("social/api/command");
    co_return co_await post(path, body, cancel);
}

QCoro::Task<void> MessagesModel::signal(QJsonObject body) {
    const QString clientId = freshId();
    const CancelToken cancel = m_alive;
    try {
        co_await command(std::move(body), clientId, cancel);
    } catch (...) {
        // Typing and acknowledgement signals are best effort.
    }
}

// True means the message was put in the outbox, not that it was delivered. On false nothing was
// queued, so the caller should keep the draft.
bool MessagesModel::send(const QString& text) {
    if (!m_open)
        return false;
    const auto open = conversation(*m_open);
    if (!open || !open->canSend)
        return false;
    QString draft = text;
    // The pairs go first: replacing single carriage returns first would turn "a\r\nb" into two
    // line feeds, which would also count double against the limit of 40.
    draft.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    draft.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    draft = draft.trimmed();
    if (draft.isEmpty())
        return false;
    QString body = draft;
    if (m_replyingTo) {
        // Only the text part of the quoted message is used. A reply to a reply therefore quotes
        // what its author wrote, not the header line above it.
        const QString quoted = Inbox::parseReply(m_replyingTo->body.value_or(QString())).text;
        body = Inbox::replyBody(draft, name(m_replyingTo->author), quoted);
    }
    // Checked after the quote is added, since its header and line feed are part of the body that
    // is sent and count towards the limits.
    if (!Inbox::valid(body)) {
        setError(overLimit);
        return false;
    }
    setError(std::nullopt);
    QList<OutboxItem> next = m_outbox;
    next.append(OutboxItem{freshId(), open->id, body, dateAt(now()), OutboxItem::State::queued,
                           std::nullopt});
    setOutbox(next);
    setReplyingTo(std::nullopt);
    // Forgetting the last signal lets the next keystroke report typing at once instead of waiting
    // out the four seconds.
    m_typingSent.remove(open->id);
    // Stored before the first network step, so a message survives if the app ends before it is
    // sent.
    save();
    afterSend(open->id);
    return true;
}

QCoro::Task<void> MessagesModel::afterSend(QString conversationId) {
    QPointer<MessagesModel> self(this);
    // The end of typing reaches the service before the message.
    const QJsonObject stop{{QStringLiteral("type"), QStringLiteral("typing")},
                           {QStringLiteral("conversationId"), conversationId},
                           {QStringLiteral("active"), false}};
    // A counter and not a flag, because several sends can wait here at once. With two, the flush
    // of the first to finish does nothing, and that of the last sends both messages.
    ++m_typingStops;
    co_await signal(stop);
    if (!self)
        co_return;
    --m_typingStops;
    co_await flush();
}

QCoro::Task<void> MessagesModel::flush() {
    try {
        co_await flush(m_alive);
    } catch (...) {
        // Only a cancellation gets here: the model is going away.
    }
}

// Sends the waiting entries one after another in list order. An uncertain outcome ends the pass,
// so a later message can't overtake an earlier one that will be tried again; a final rejection
// marks the entry and goes on to the next.
QCoro::Task<void> MessagesModel::flush(CancelToken cancel) {
    // A flush of the loop's would race the ends of typing that afterSend still waits for.
    if (m_flushing || !m_loaded || m_typingStops > 0)
        co_return;
    QPointer<MessagesModel> self(this);
    m_flushing = true;
    // Clears the flag on each way out, including an exception, because a flag left set would block
    // all later sending. It holds a QPointer since the model may be gone by then.
    struct Done {
        QPointer<MessagesModel> model;
        ~Done() {
            if (model)
                model->m_flushing = false;
        }
    } done{this};

    // Positions are looked up again after each wait, because the user may add or discard entries
    // meanwhile. -1 means the entry has left the outbox.
    const auto indexOf = [this](const QString& clientId) -> qsizetype {
        for (qsizetype i = 0; i < m_outbox.size(); ++i) {
            if (m_outbox[i].clientId == clientId)
                return i;
        }
        return -1;
    };
    // The pass works through a copy, so changes to m_outbox don't disturb the iteration. Entries
    // added meanwhile wait for the next flush.
    const QList<OutboxItem> taken = m_outbox;
    for (const OutboxItem& item : taken) {
        if (item.state == OutboxItem::State::failed)
            continue;
        const QString clientId = item.clientId;
        qsizetype i = indexOf(clientId);
        if (i < 0)
            continue;
        QList<OutboxItem> next = m_outbox;
        // An old message might surprise its reader, so after 86,400 seconds it fails without being
        // sent and waits for the user. retry() sets a new time and lets it through.
        if (now() - secondsOf(next[i].createdAt) > dayLimit) {
            next[i].state = OutboxItem::State::failed;
            next[i].error = dayOld;
            setOutbox(next);
            save();
            continue;
        }
        // This state makes settle() leave the entry alone while its outcome is open. It isn't
        // saved at this point; the outcome is.
        next[i].state = OutboxItem::State::sending;
        const QString conversationId = next[i].conversationId;
        const QJsonObject body{{QStringLiteral("type"), QStringLiteral("send")},
                               {QStringLiteral("conversationId"), conversationId},
                               {QStringLiteral("body"), next[i].body}};
        setOutbox(next);

        std::exception_ptr error;
        try {
            co_await command(body, clientId, cancel);
        } catch (...) {
            error = std::current_exception();
        }
        if (!self)
            co_return;
        if (!error) {
            // The service's copy joins the thread before the entry leaves, so the row stays.
            if (m_open == conversationId) {
                // A failure here is no failure of the message, which the service has accepted. The
                // wake() below starts a cycle that can fetch the copy.
                try {
                    co_await loadLatest(conversationId, cancel);
                } catch (...) {
                }
                if (!self)
                    co_return;
            }
            // Taken from m_outbox again, not from `next`, which dates from before the wait and
            // would undo entries added since.
            QList<OutboxItem> rest = m_outbox;
            rest.removeIf([&](const OutboxItem& e) { return e.clientId == clientId; });
            setOutbox(rest);
            save();
            wake();
            continue;
        }
        if (isNotSignedIn(error)) {
            m_signedOut();
            co_return;
        }
        if (isCancelled(error) || cancel.isCancelled()) {
            // Not an outcome: the entry waits for the next flush, as it would after a restart.
            if ((i = indexOf(clientId)) >= 0 && m_outbox[i].state == OutboxItem::State::sending) {
                // Only an entry still marked as sending goes back to queued; one discarded during
                // the wait isn't brought back.
                QList<OutboxItem> back = m_outbox;
                back[i].state = OutboxItem::State::queued;
                setOutbox(back);
            }
            co_return;
        }
        const bool again = Inbox::retryable(error);
        if ((i = indexOf(clientId)) >= 0) {
            QList<OutboxItem> after = m_outbox;
            // An uncertain outcome returns the entry to the queue under the same client id,
            // without an error text. Otherwise it stays as failed, with its reason, until the user
            // retries or discards it.
            after[i].state = again ? OutboxItem::State::queued : OutboxItem::State::failed;
            after[i].error = again ? std::nullopt : std::optional<QString>(errorText(error));
            setOutbox(after);
        }
        save();
        if (again) {
            setError(unconfirmed);
            co_return;
        }
    }
}

// Removes entries whose client id appears in the service's thread. This covers a message that
// arrived although the reply to its send was lost: the next history page confirms it, and it isn't
// sent again.
void MessagesModel::settle(const QString& id) {
    QSet<QString> confirmed;
    for (const SMessage& m : m_threads.value(id)) {
        if (m.clientId)
            confirmed.insert(*m.clientId);
    }
    const auto settled = [&confirmed](const OutboxItem& e) {
        // Entries being sent are left to flush(), which removes them itself. Failed and queued
        // ones go once they are confirmed.
        return e.state != OutboxItem::State::sending && confirmed.contains(e.clientId);
    };
    // Without a match nothing is written, so an ordinary history load doesn't cost a save.
    if (!std::any_of(m_outbox.begin(), m_outbox.end(), settled))
        return;
    QList<OutboxItem> rest = m_outbox;
    rest.removeIf(settled);
    setOutbox(rest);
    save();
}

// Keeps the client id, so the service's copy of an earlier attempt still matches this entry. An id
// no longer in the outbox is ignored.
void MessagesModel::retry(const QString& clientId) {
    for (qsizetype i = 0; i < m_outbox.size(); ++i) {
        if (m_outbox[i].clientId != clientId)
            continue;
        QList<OutboxItem> next = m_outbox;
        next[i].state = OutboxItem::State::queued;
        next[i].error.reset();
        // The day limit in flush() counts from this time; with the old one, an expired message
        // would fail again at once.
        next[i].createdAt = dateAt(now());
        setOutbox(next);
        save();
        flush();
        return;
    }
}

// Removes the local entry only. A request already on its way isn't recalled, and flush() copes
// with finding the entry gone.
void MessagesModel::discard(const QString& clientId) {
    QList<OutboxItem> rest = m_outbox;
    rest.removeIf([&clientId](const OutboxItem& e) { return e.clientId == clientId; });
    setOutbox(rest);
    save();
}

std::optional<QString> MessagesModel::outboxError(const QString& clientId) const {
    for (const OutboxItem& e : m_outbox) {
        if (e.clientId == clientId)
            return e.error;
    }
    return std::nullopt;
}

void MessagesModel::save() {
    // The outbox is stored per account, so nothing is written before the user is known. Entries
    // made until then stay in memory, and refresh() joins them to the stored ones.
    if (m_persist && m_me && m_me->subject)
        MessagesOutbox::save(m_outbox, *m_me->subject);
}

// Acknowledgements and typing.

QCoro::Task<void> MessagesModel::acknowledge(CancelToken cancel) {
    // Reports what has arrived and been seen, for the open conversation only and only while the
    // app is active: messages in a window nobody looks at must not count as seen.
    if (!m_open || !m_env.isActive())
        co_return;
    const QString id = *m_open;
    const auto open = conversation(id);
    const QString me = mySubject();
    if (!open || !m_me || !m_me->subject || !m_threads.contains(id))
        co_return;
    QList<SMessage> server;
    for (const SMessage& m : m_threads.value(id)) {
        // Outbox rows are left out, because only the service's own ordinals can be acknowledged to
        // it.
        if (!m.id.startsWith(QLatin1StringView(Inbox::localPrefix)))
            server.append(m);
    }
    if (server.isEmpty())
        co_return;
    QPointer<MessagesModel> self(this);
    // The merge order puts the highest ordinal last.
    const qint64 latest = server.last().ordinal;

    // Searched from the end to find the newest message by someone else; one's own messages need no
    // delivery report.
    const auto theirs = std::find_if(server.rbegin(), server.rend(),
                                     [&me](const SMessage& m) { return m.author != me; });
    if (theirs != server.rend() && theirs->ordinal > m_deliveredSent.value(id, 0)) {
        const qint64 through = theirs->ordinal;
        // Noted before the request, so a report is tried once per ordinal whether or not it
        // succeeds. A newer message raises the ordinal and causes the next report.
        m_deliveredSent.insert(id, through);
        const QJsonObject body{{QStringLiteral("type"), QStringLiteral("delivered")},
                               {QStringLiteral("conversationId"), id},
                               {QStringLiteral("through"), through}};
        const QString clientId = freshId();
        try {
            co_await command(body, clientId, cancel);
        } catch (...) {
        }
        if (!self)
            throw Cancelled();
    }

    // Sent only if neither the service's read position nor an earlier report reaches the latest
    // message. With readThrough at 50 and latest at 53, one report through 53 goes out, and later
    // cycles skip it.
    if (open->readThrough < latest && m_seenSent.value(id, 0) < latest) {
        m_seenSent.insert(id, latest);
        bool ok = false;
        const QJsonObject body{{QStringLiteral("type"), QStringLiteral("seen")},
                               {QStringLiteral("conversationId"), id},
                               {QStringLiteral("through"), latest}};
        const QString clientId = freshId();
        try {
            co_await command(body, clientId, cancel);
            ok = true;
        } catch (...) {
        }
        if (!self)
            throw Cancelled();
        if (ok) {
            // Clears the unread count at once instead of at the next snapshot. The list is copied
            // after the wait, so a newer one isn't overwritten.
            QList<SConversation> next = m_conversations;
            for (SConversation& c : next) {
                if (c.id == id) {
                    c.unread = 0;
                    c.readThrough = latest;
                    break;
                }
            }
            assign(m_conversations, next, &MessagesModel::conversationsChanged);
        }
    }
    // The commands above swallow their errors, a cancellation among them. This raises it again, so
    // the caller doesn't go on to flush().
    cancel.throwIfCancelled();
}

void MessagesModel::typed(const QString& text) {
    if (!m_open || text.isEmpty() || !m_env.isActive())
        return;
    const QString id = *m_open;
    const auto open = conversation(id);
    if (!open || !open->canSend)
        return;
    const auto last = m_typingSent.constFind(id);
    // One signal covers four seconds of typing, so a fast typist doesn't cause a request per
    // keystroke. A conversation without an entry signals at once.
    if (last != m_typingSent.constEnd() && now() - *last < typingEvery)
        return;
    m_typingSent.insert(id, now());
    signal(QJsonObject{{QStringLiteral("type"), QStringLiteral("typing")},
                       {QStringLiteral("conversationId"), id},
                       {QStringLiteral("active"), true}});
}

// Friend and invitation actions.

QCoro::Task<void> MessagesModel::act(QString key, Work work) {
    // One action per key at a time: a second press while the first is running does nothing.
    // Accepting, declining and cancelling use the same "request:" key, so they also exclude each
    // other for one person.
    if (m_busy.contains(key))
        co_return;
    QPointer<MessagesModel> self(this);
    QSet<QString> busy = m_busy;
    busy.insert(key);
    assign(m_busy, busy, &MessagesModel::busyChanged);
    std::exception_ptr error;
    try {
        co_await work();
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    // A success clears an earlier error message; a cancellation leaves it as it is, since it says
    // nothing about the action.
    if (!error)
        setError(std::nullopt);
    else if (isNotSignedIn(error))
        m_signedOut();
    else if (!isCancelled(error))
        setError(errorText(error));
    // Read again after the wait, because other actions may have added or removed their keys;
    // writing back the first copy would undo that.
    busy = m_busy;
    busy.remove(key);
    assign(m_busy, busy, &MessagesModel::busyChanged);
}

QCoro::Task<void> MessagesModel::answerRequest(SPerson person, bool accept) {
    QPointer<MessagesModel> self(this);
    const auto post = m_calls.post;
    const CancelToken cancel = m_alive;
    const QString key = QStringLiteral("request:") + person.username;
    const Work work = [self, post, cancel, person, accept]() -> QCoro::Task<void> {
        // The inner lambda captures nothing and takes its values as parameters, which are copied
        // into the coroutine's frame. Captures would live in the lambda object and could be gone
        // when the coroutine resumes.
        return [](QPointer<MessagesModel> self, SocialCalls::Post post, CancelToken cancel,
                  SPerson person, bool accept) -> QCoro::Task<void> {
            const QString path = QStringLiteral("account/api/friends/") +
                                 (accept ? QStringLiteral("accept") : QStringLiteral("decline"));
            const QJsonObject body{{QStringLiteral("username"), person.username}};
            co_await post(path, body, cancel);
            if (!self)
                throw Cancelled();
            // The reply isn't used to change the lists; the snapshot brings both the friends and
            // the open requests as the service now has them.
            co_await self->snapshot(cancel);
            if (!self)
                throw Cancelled();
            self->wake();
        }(self, post, cancel, person, accept);
    };
    co_await act(key, work);
}

QCoro::Task<void> MessagesModel::cancelRequest(SPerson person) {
    QPointer<MessagesModel> self(this);
    const auto post = m_calls.post;
    const CancelToken cancel = m_alive;
    // The same key as in answerRequest(), so the two can't run for one person at the same time.
    const QString key = QStringLiteral("request:") + person.username;
    const Work work = [self, post, cancel, person]() -> QCoro::Task<void> {
        return [](QPointer<MessagesModel> self, SocialCalls::Post post, CancelToken cancel,
                  SPerson person) -> QCoro::Task<void> {
            const QString path = QStringLiteral("account/api/friends/remove");
            const QJsonObject body{{QStringLiteral("username"), person.username}};
            co_await post(path, body, cancel);
            if (!self)
                throw Cancelled();
            co_await self->snapshot(cancel);
        }(self, post, cancel, person);
    };
    co_await act(key, work);
}

// Turns an invitation's relative address into a page to open, or nothing if it leaves the game
// section. The raw text is tested first and the decoded path again, because encoding can hide
// characters from the first test.
std::optional<QUrl> MessagesModel::invitePage(const ServiceOrigin& origin, const QString& url) {
    if (!url.startsWith(gamePrefix()))
        return std::nullopt;
    const QUrl page(origin.base() + url, QUrl::StrictMode);
    if (!page.isValid() || !RedirectPolicy::trusts(page, origin))
        return std::nullopt;
    // What a browser would make of the path must stay inside the game section.
    const QString path = page.path(QUrl::FullyDecoded);
    // Browsers read a backslash in a path as a slash, so a decoded "%5C" could act as a separator
    // that the split below doesn't see.
    if (!path.startsWith(gamePrefix()) || path.contains(QLatin1Char('\\')))
        return std::nullopt;
    // Compares whole segments: "/play/%2e%2e/account" decodes to a path with the segment ".." and
    // is refused, while "/play/a..b" passes.
    if (path.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return std::nullopt;
    return page;
}

QCoro::Task<void> MessagesModel::answerInvite(SInvite invite, bool accept) {
    QPointer<MessagesModel> self(this);
    const CancelToken cancel = m_alive;
    const QString key = QStringLiteral("invite:") + invite.id;
    const Work work = [self, cancel, invite, accept]() -> QCoro::Task<void> {
        return [](QPointer<MessagesModel> self, CancelToken cancel, SInvite invite,
                  bool accept) -> QCoro::Task<void> {
            const QJsonObject body{{QStringLiteral("type"), QStringLiteral("notice")},
                                   {QStringLiteral("id"), invite.id},
                                   {QStringLiteral("state"), accept ? QStringLiteral("accepted")
                                                                    : QStringLiteral("declined")}};
            std::exception_ptr error;
            const QString clientId = freshId();
            try {
                co_await self->command(body, clientId, cancel);
            } catch (...) {
                error = std::current_exception();
            }
            if (!self)
                throw Cancelled();
            // Already gone on the service: as good as answered.
            if (error && !isRejected(error, QLatin1StringView("not_found")))
                std::rethrow_exception(error);
            // The page opens only after the service has taken the answer or no longer knows the
            // invitation. If the address is refused, nothing opens, but the answer stands.
            if (accept) {
                if (const auto page = invitePage(self->m_env.origin, invite.url))
                    self->m_env.openUrl(*page);
            }
            co_await self->snapshot(cancel);
        }(self, cancel, invite, accept);
    };
    co_await act(key, work);
}

// Opens the conversation with a person, asking the service to start one only if the list holds
// none. A person without a subject can't be addressed, so nothing happens.
QCoro::Task<void> MessagesModel::message(SPerson person) {
    if (!person.subject)
        co_return;
    const QString subject = *person.subject;
    for (const SConversation& c : std::as_const(m_conversations)) {
        if (c.peerId == subject) {
            setOpen(c.id);
            co_return;
        }
    }
    QPointer<MessagesModel> self(this);
    const CancelToken cancel = m_alive;
    const QString key = QStringLiteral("start:") + subject;
    const Work work = [self, cancel, subject]() -> QCoro::Task<void> {
        return [](QPointer<MessagesModel> self, CancelToken cancel,
                  QString subject) -> QCoro::Task<void> {
            const QJsonObject body{{QStringLiteral("type"), QStringLiteral("start")},
                                   {QStringLiteral("peer"), subject}};
            const QString clientId = freshId();
            const QByteArray bytes = co_await self->command(body, clientId, cancel);
            if (!self)
                throw Cancelled();
            const SAck ack = SAck::fromJson(bytes);
            // Must come before setOpen(): the new conversation is then in m_conversations, where
            // send(), typed() and the slots of openChanged look it up.
            co_await self->snapshot(cancel);
            if (!self)
                throw Cancelled();
            if (ack.conversationId)
                self->setOpen(*ack.conversationId);
        }(self, cancel, subject);
    };
    co_await act(key, work);
}

} // namespace quorb::messages
