/*
 * Plays the Desk service in memory: a made-up history in m_all, unfinished sends in m_pending and
 * a lead that answers on a timer. Changes to this state are followed by changed(), which raises a
 * version; its text is both cursor and revision, so the long poll in eventsImpl notices the change
 * and works out which history messages are new. A send starts turn, a coroutine nobody waits for,
 * which moves the message into the history, adds a reply and resends what was queued meanwhile.
 * The stream is the same long poll run in a loop. After a wait, the service may be gone, so that
 * is checked before members are used.
 */
#include "MockDeskAPI.h"

#include "DeskActivity.h"
#include "DeskCommand.h"
#include "DeskTool.h"
#include "DeskWorking.h"
#include "WallClock.h"

#include <QPointer>

#include <algorithm>

namespace quorb::desk {

namespace {

const QString user = QStringLiteral("Orvid");
const QString lead = QStringLiteral("Claude");
constexpr int pageSize = ConversationPage::limit;
// The change feed re-reads the revision this often, this many times, before answering anyway.
constexpr double pollInterval = 0.3;
// With 0.3 seconds per pass, 80 passes let a poll without news answer after about 24 seconds.
constexpr int pollPasses = 80;

// Builds history message i. The speakers repeat every four messages, so i % 4 == 1 is a message of
// the lead and gets the long text. Times rise with i because the extra of at most 120 stays below
// the step of 900: i = 2 gives start + 1920, i = 3 gives start + 2700.
DeskMessage sample(int i, double start) {
    static const QString speakers[] = {QStringLiteral("Belmo"), lead, user, lead};
    const QString speaker = speakers[i % 4];
    QString text = QStringLiteral("Message ") + QString::number(i) + QLatin1Char('.');
    if (i % 4 == 1)
        text += QStringLiteral(" A longer reply from Claude, with **bold** and `code`, that wraps "
                               "over a couple of lines to show how a bubble reads.");
    // Stays empty for other speakers: a delivery state belongs to the user's own messages.
    std::optional<Delivery> delivery;
    if (speaker == user)
        delivery = Delivery::read;
    return DeskMessage(QString::number(i), speaker, text, start + 900.0 * i + 60.0 * (i % 3), {},
                       delivery);
}

// The totals are written by hand to agree with the three tools: one call of each name, and 4 added
// and 1 removed line from the edit. Change a tool and its totals together.
DeskActivity sampleActivity() {
    DeskActivity activity;
    DeskTool read;
    read.id = QStringLiteral("1");
    read.name = QStringLiteral("Read");
    read.label = QStringLiteral("README.md");
    read.path = QStringLiteral("README.md");
    read.state = QStringLiteral("done");
    read.lines = 120;
    DeskTool edit;
    edit.id = QStringLiteral("2");
    edit.name = QStringLiteral("Edit");
    edit.label = QStringLiteral("src/app.ts");
    edit.path = QStringLiteral("src/app.ts");
    edit.added = 4;
    edit.removed = 1;
    edit.state = QStringLiteral("done");
    DeskTool bash;
    bash.id = QStringLiteral("3");
    bash.name = QStringLiteral("Bash");
    bash.label = QStringLiteral("npm test");
    bash.detail = QStringLiteral("Run the tests");
    bash.state = QStringLiteral("done");
    bash.lines = 12;
    activity.tools = {read, edit, bash};
    activity.counts = {
        {QStringLiteral("Read"), 1}, {QStringLiteral("Edit"), 1}, {QStringLiteral("Bash"), 1}};
    activity.files = {QStringLiteral("src/app.ts")};
    activity.added = 4;
    activity.removed = 1;
    activity.more = 0;
    return activity;
}

// A decimal integer with an optional sign and nothing else.
std::optional<qint64> parseInteger(const QString& text) {
    qsizetype i = 0;
    if (!text.isEmpty() && (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-')))
        i = 1;
    // Nothing is left after the sign: "", "+" and "-" end here.
    if (i == text.size())
        return std::nullopt;
    // Checked by hand because toLongLong also accepts spaces around the number.
    for (qsizetype j = i; j < text.size(); ++j)
        if (text[j] < QLatin1Char('0') || text[j] > QLatin1Char('9'))
            return std::nullopt;
    // Digits alone can still overflow 64 bits; ok is then false and the text counts as no number.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

// Built on first use and shared by reference; pathsImpl keeps this order in its answers.
const QStringList& MockDeskAPI::samplePaths() {
    static const QStringList paths{QStringLiteral("README.md"),
                                   QStringLiteral("CLAUDE.md"),
                                   QStringLiteral("src/"),
                                   QStringLiteral("notes/"),
                                   QStringLiteral("~/projects/games/"),
                                   QStringLiteral("~/projects/quorb-dev/")};
    return paths;
}

MockDeskAPI::NowFn MockDeskAPI::systemNow() {
    return WallClock::reader();
}

// Fills the history with messages "0" to count - 1, spaced back from the present; a negative count
// gives an empty history. With count = 4 and a clock at 10000, start is 6400 and the last message
// falls at 6400 + 2700 = 9100.
MockDeskAPI::MockDeskAPI(int count, SleepFn sleep, NowFn now, QObject* parent)
    : DeskAPI(parent)
    , m_sleep(std::move(sleep))
    , m_now(std::move(now)) {
    count = std::max(count, 0);
    const double start = m_now() - 900.0 * count;
    m_all.reserve(count);
    for (int i = 0; i < count; ++i)
        m_all.append(sample(i, start));
    // The entry for the state before any change. It must exist before the first changed(), or each
    // later entry would sit one index too low.
    m_countAt.push_back(m_all.size());
}

// Ends the waits that hold this token. Copies of it outlive the object, which is how pause and the
// long poll learn that members can no longer be used.
MockDeskAPI::~MockDeskAPI() {
    m_alive.cancel();
}

// Call it after the change is made, since it records the length of m_all as it is now. Each
// version step adds one entry, which lets countAt use a version as an index.
void MockDeskAPI::changed() {
    ++m_version;
    m_countAt.push_back(m_all.size());
}

// How long the history was at the version a cursor names: after three changes the valid cursors
// are "0" to "3". Text that is no integer, a negative number or a version not reached yet gives
// nothing.
std::optional<qsizetype> MockDeskAPI::countAt(const QString& cursor) const {
    const auto k = parseInteger(cursor);
    if (!k || *k < 0 || *k >= qint64(m_countAt.size()))
        return std::nullopt;
    return m_countAt[size_t(*k)];
}

// Returns the page that ends just before the message with id `before`, or the newest page. An id
// that is not in the history leaves `end` at the full size, so the newest history messages come
// back.
QCoro::Task<ConversationPage> MockDeskAPI::conversationImpl(std::optional<QString> before,
                                                            CancelToken) {
    qsizetype end = m_all.size();
    if (before) {
        const auto it = std::find_if(m_all.cbegin(), m_all.cend(),
                                     [&](const DeskMessage& m) { return m.id == *before; });
        if (it != m_all.cend())
            end = it - m_all.cbegin();
    }
    const qsizetype start = std::max<qsizetype>(end - pageSize, 0);
    ConversationPage page;
    page.messages = m_all.mid(start, end - start);
    // Pending messages follow the newest history, so a request for an older page leaves them out.
    if (!before)
        page.messages += m_pending;
    // Exactly pageSize messages fit on one page, so only a larger `end` leaves something older.
    // The first id on this page is then the `before` of the next request.
    if (end > pageSize) {
        page.before = m_all[start].id;
        page.more = true;
    }
    page.cursor = versionText();
    page.rev = versionText();
    page.state = m_working ? DeskState::working : DeskState::ready;
    page.model = m_model;
    page.effort = m_effort;
    page.todos = m_todos;
    if (m_working)
        page.working = DeskWorking{m_label, std::nullopt};
    co_return page;
}

// The current state without history messages, which the caller adds. Pending is the whole list
// each time, not a difference.
DeskEvents MockDeskAPI::batchNow() const {
    DeskEvents batch;
    batch.cursor = versionText();
    batch.rev = versionText();
    batch.reset = false;
    batch.pending = m_pending;
    batch.status = m_working ? DeskState::working : DeskState::ready;
    batch.model = m_model;
    batch.effort = m_effort;
    batch.todos = m_todos;
    if (m_working)
        batch.working = DeskWorking{m_label, m_now()};
    return batch;
}

QCoro::Task<DeskEvents> MockDeskAPI::eventsImpl(std::optional<QString> since, CancelToken cancel) {
    // Cancelled by the caller, and when this service goes away (the token outlives it).
    const CancelToken wait = cancel.child();
    QObject::connect(m_alive.notifier(), &CancelState::cancelled, wait.notifier(),
                     [state = wait.notifier()] { state->cancel(); });
    // Without a cursor, or with one that differs from the current version, the comparison fails at
    // once and the answer comes without a wait.
    for (int pass = 0; pass < pollPasses && since == versionText(); ++pass) {
        co_await m_sleep(pollInterval, wait);
        // Needed even when the sleep returns normally: it leaves the coroutine before the loop
        // condition reads members of a destroyed service.
        wait.throwIfCancelled();
    }
    // The history is only appended to, so the messages after the length recorded for the cursor
    // are the new ones. If version 5 had 20 messages and there are now 22, the last two are sent.
    // A missing or unknown cursor starts at the end and brings state only.
    const qsizetype from =
        std::min(since ? countAt(*since).value_or(m_all.size()) : m_all.size(), m_all.size());
    DeskEvents batch = batchNow();
    batch.messages = m_all.mid(from);
    co_return batch;
}

namespace {

// Feeds a stream from the long poll until the consumer stops, the service goes away or a poll
// fails; every end is a normal one.
QCoro::Task<void> pump(QPointer<MockDeskAPI> api, DeskEventWriter writer,
                       std::optional<QString> cursor, CancelToken cancel) {
    while (!cancel.isCancelled() && api && !writer.isStopped()) {
        DeskEvents batch;
        try {
            batch = co_await api->events(cursor, cancel);
        } catch (...) {
            break;
        }
        // Taken before the batch is moved away. The next poll then waits for a change after this
        // batch instead of repeating it.
        cursor = batch.cursor;
        writer.yield(std::move(batch));
    }
    writer.finish();
}

} // namespace

// Starts pump and returns without waiting for it; the coroutine runs on after its task object is
// dropped, so its arguments are passed by value. When the consumer stops, the shared token is
// cancelled, which also ends a poll that is still waiting.
DeskEventStream MockDeskAPI::streamImpl(std::optional<QString> since) {
    auto [stream, writer] = DeskEventStream::create();
    const CancelToken cancel;
    writer.onTermination([cancel] { cancel.cancel(); });
    pump(QPointer<MockDeskAPI>(this), writer, std::move(since), cancel);
    return std::move(stream);
}

QCoro::Task<SendReceipt> MockDeskAPI::sendImpl(QString text, std::optional<QString> replyTo,
                                               std::optional<QString> clientId, bool interrupt,
                                               CancelToken) {
    co_return sendNow(text, replyTo, clientId, interrupt);
}

// Decides what a text does, and the order of the checks matters. "/esc" comes first so that it
// works while the lead is busy. Next, anything sent to a busy lead without `interrupt` is queued,
// commands included. Only then does a command take effect or a message start a turn.
SendReceipt MockDeskAPI::sendNow(const QString& text, const std::optional<QString>& replyTo,
                                 const std::optional<QString>& clientId, bool interrupt) {
    const double now = m_now();
    if (text == QLatin1String("/esc")) {
        m_working = false;
        m_label.reset();
        changed();
        return SendReceipt{QStringLiteral("esc"), now, false};
    }
    if (m_working && !interrupt) {
        const QString id = QStringLiteral("send-") + QString::number(m_next++);
        m_pending.append(
            DeskMessage(id, user, text, now, replyTo, Delivery::queued, id, clientId, true));
        changed();
        return SendReceipt{id, now, true};
    }
    if (DeskCommand::isCommand(text)) {
        // The last word is the new value: "/model abc" sets the model to "abc". Other commands
        // change nothing but the version.
        const QStringList pieces = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString last = pieces.isEmpty() ? QString() : pieces.last();
        if (text.startsWith(QLatin1String("/model ")))
            m_model = last;
        else if (text.startsWith(QLatin1String("/effort ")))
            m_effort = last;
        changed();
        return SendReceipt{QStringLiteral("cmd-") + QString::number(m_next), now, false};
    }
    const QString id = QStringLiteral("send-") + QString::number(m_next++);
    DeskMessage message(id, user, text, now, replyTo, Delivery::sent, id, clientId, true);
    message.sentAt = now;
    // Pending, working flag and version are all set before turn starts, so a poll sees the message
    // as sent first.
    m_pending.append(message);
    m_working = true;
    changed();
    // Runs on by itself; the receipt does not wait for the lead.
    turn(id, text, replyTo, clientId);
    return SendReceipt{id, now, false};
}

// Waits, then tells whether the service still exists. On false the caller must return without
// touching a member.
QCoro::Task<bool> MockDeskAPI::pause(double seconds) {
    // A copy: it tells whether this service was destroyed while the wait ran.
    const CancelToken alive = m_alive;
    try {
        co_await m_sleep(seconds, alive);
    } catch (...) {
        // A failed wait does not hold the lead up.
    }
    co_return !alive.isCancelled();
}

// Plays one answer in steps: delivered after 0.7 seconds, read and in the history after 1.6, a new
// label after 2.6, the reply after 3.6. Parameters are taken by value because the coroutine
// outlives the call in sendNow. Several turns can overlap when a send interrupts.
QCoro::Task<void> MockDeskAPI::turn(QString id, QString text, std::optional<QString> replyTo,
                                    std::optional<QString> clientId) {
    const auto inFlight = [&](const DeskMessage& m) { return m.id == id; };

    if (!co_await pause(0.7))
        co_return;
    const auto it = std::find_if(m_pending.begin(), m_pending.end(), inFlight);
    // The message can be gone by now, since changeQueuedImpl removes a pending message by its id.
    if (it != m_pending.end()) {
        it->delivery = Delivery::delivered;
        it->deliveredAt = m_now();
        changed();
    }

    if (!co_await pause(0.9))
        co_return;
    // Leaves the queue and enters the history before the same changed(), so no batch shows it
    // twice or not at all. An id "send-4" becomes "t-send-4" here, and the reply below gets
    // "c-send-4".
    m_pending.removeIf(inFlight);
    DeskMessage copy(QStringLiteral("t-") + id, user, text, m_now(), replyTo, Delivery::read, id,
                     clientId);
    copy.readAt = copy.at;
    m_all.append(copy);
    changed();
    m_label = QStringLiteral("Reading README.md");
    m_todos = {DeskTodo{QStringLiteral("1"), QStringLiteral("Read the notes"),
                        QStringLiteral("in_progress")},
               DeskTodo{QStringLiteral("2"), QStringLiteral("Answer"), QStringLiteral("pending")}};
    changed();

    if (!co_await pause(1.0))
        co_return;
    m_label = QStringLiteral("Running npm test");
    changed();

    if (!co_await pause(1.0))
        co_return;
    // An "/esc" or another turn's end cleared the flag: this turn has nothing more to say.
    if (!m_working)
        co_return;
    const double now = m_now();
    const QString tools = QStringLiteral("t-") + id + QStringLiteral("-tools");
    DeskMessage activity(tools, lead, QString(), now);
    activity.kind = QStringLiteral("activity");
    activity.activity = sampleActivity();
    m_all.append(activity);
    m_all.append(DeskMessage(QStringLiteral("c-") + id, lead,
                             QStringLiteral("Mock reply to: ") + text +
                                 QStringLiteral("\n\n```ts\nlet x = 1 // a comment\n```"),
                             now));
    for (DeskTodo& todo : m_todos)
        todo.state = QStringLiteral("completed");
    m_working = false;
    m_label.reset();
    changed();

    // The queue goes to the lead again, each message under a new id.
    QList<DeskMessage> queued;
    // Queued messages are taken out before any is resent, because sendNow appends to m_pending
    // itself. Messages of other turns that are already under way stay.
    m_pending.removeIf([&](const DeskMessage& m) {
        if (m.delivery != Delivery::queued)
            return false;
        queued.append(m);
        return true;
    });
    // `interrupt` must be true: the first message resent sets m_working again, and the ones after
    // it would otherwise go straight back into the queue.
    for (const DeskMessage& m : queued)
        sendNow(m.text, m.replyTo, m.clientId, true);
}

// An unknown id changes nothing and leaves the version alone, so no poll wakes. An edit keeps the
// id, speaker, time and client id, and a missing text becomes an empty one; any other action
// removes the message.
QCoro::Task<void> MockDeskAPI::changeQueuedImpl(QString id, QueuedAction action,
                                                std::optional<QString> text, CancelToken) {
    const auto it = std::find_if(m_pending.begin(), m_pending.end(),
                                 [&](const DeskMessage& m) { return m.id == id; });
    if (it == m_pending.end())
        co_return;
    if (action == QueuedAction::edit) {
        *it = DeskMessage(it->id, it->speaker, text.value_or(QString()), it->at, std::nullopt,
                          Delivery::queued, it->id, it->clientId, true);
    } else {
        m_pending.erase(it);
    }
    changed();
}

QCoro::Task<QString> MockDeskAPI::uploadImpl(QByteArray, QString name, CancelToken) {
    // The bytes are ignored and nothing is stored; only the name shapes the answer.
    co_return QStringLiteral("/home/quorb/data/desk-uploads/mock/") + name;
}

// Matches by prefix, with case: "~/p" finds both project folders, and an empty query finds every
// sample path.
QCoro::Task<QStringList> MockDeskAPI::pathsImpl(QString query, CancelToken) {
    QStringList result;
    for (const QString& path : samplePaths())
        if (path.startsWith(query))
            result.append(path);
    co_return result;
}

QCoro::Task<QList<DeskSession>> MockDeskAPI::sessionsImpl(CancelToken cancel) {
    cancel.throwIfCancelled();
    co_return DeskSession::sample();
}

QCoro::Task<ConversationPage> MockDeskAPI::sessionConversationImpl(QString, CancelToken cancel) {
    cancel.throwIfCancelled();
    ConversationPage page;
    // The same two messages whichever session is asked for, with no older page.
    page.messages = {
        DeskMessage(QStringLiteral("1"), QStringLiteral("Belmo's desk"),
                    QStringLiteral("Make the second level.")),
        DeskMessage(QStringLiteral("2"), QStringLiteral("Claude"), QStringLiteral("On it.")),
    };
    co_return page;
}

QCoro::Task<QList<DeskSkill>> MockDeskAPI::skillsImpl(CancelToken cancel) {
    cancel.throwIfCancelled();
    co_return QList<DeskSkill>{
        {QStringLiteral("grill-me"),
         QStringLiteral("A relentless interview to sharpen a plan or design."),
         QStringLiteral("personal")},
        {QStringLiteral("design:ux-copy"), QStringLiteral("Write or review UX copy."),
         QStringLiteral("plugin")},
    };
}

QCoro::Task<DeskUsage> MockDeskAPI::usageImpl(CancelToken cancel) {
    cancel.throwIfCancelled();
    // Read once, so that the two times below lie exactly 259200 apart.
    const double t = m_now();
    co_return DeskUsage{37, t + 259200, t, false};
}

} // namespace quorb::desk
