/*
 * Keeps one conversation in step with the service and carries out the user's operations on it, as
 * coroutines on the main thread. run drives a small state machine: a reload fetches the newest
 * page and the positions to follow from, then a stream or a poll brings batches that take applies,
 * and failed decides the wait and the next step after an error. Every timeline edit goes through
 * changed, which sums edits into one queued signal, while other fields notify through generated
 * setters. After an await, a coroutine must check that the model still exists before touching a
 * member. Reloads and batches also schedule a throttled cache write.
 */
#include "DeskModel.h"

#include "DeskCache.h"
#include "DeskCommand.h"
#include "DeskSkills.h"
#include "QuorbError.h"
#include "WallClock.h"

#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace quorb::desk {

namespace {

// The least time in seconds between two cache writes.
constexpr double saveEvery = 2;
constexpr int cachedMessages = 50;

// The messages whose ids the timeline does not hold, looked up in its index: the cost follows
// the batch, not the conversation.
QList<DeskMessage> notIn(const QList<DeskMessage>& messages, const DeskTimeline& timeline) {
    // Must run before the messages are loaded or applied, since that is what puts their ids in the
    // timeline. Called afterwards, it would find nothing new and no arrival would be counted.
    QList<DeskMessage> result;
    for (const DeskMessage& m : messages) {
        if (!timeline.contains(m.id))
            result.append(m);
    }
    return result;
}

} // namespace

// The state of one run, kept in the frame of run and passed by reference to loop and failed. A new
// run therefore starts with a reload, no failures and the stream allowed again.
struct DeskModel::Loop {
    enum class Step { reload, choose, stream, poll };
    Step step = Step::reload;
    // Cleared for the rest of the run when the service has no stream.
    bool stream = true;
    // Failures in a row, which set the length of the backoff. A batch that gets through resets the
    // count.
    int failures = 0;
    // Forces the next reload to merge into the timeline even when the timeline is empty. Cleared
    // only once a reload succeeds, so a failed attempt keeps the request.
    bool merge = false;
};

DeskModel::Clock DeskModel::Clock::system() {
    return {WallClock::reader(), ContinuousClock::sleeper()};
}

DeskModel::DeskModel(std::shared_ptr<DeskAPI> api, QString me, std::function<void()> signedOut,
                     DeskCache* cache, SleepFn sleep, DeskSkills* skills, Clock clock,
                     QObject* parent)
    : QObject(parent)
    , m_api(std::move(api))
    , m_me(std::move(me))
    , m_signedOut(std::move(signedOut))
    , m_sleep(std::move(sleep))
    , m_cache(cache)
    , m_skills(skills)
    , m_clock(std::move(clock)) {
    if (!m_cache)
        return;
    // The cached page shows the conversation at once, before the first reload returns.
    if (const auto page = DeskCache::read(m_me)) {
        // The members are set directly, without signals, because nothing can be connected yet.
        // m_fresh stays false, so messages that the first reload adds to this page are not counted
        // as arrivals.
        m_timeline.load(page->messages, false);
        m_cursor = page->before;
        m_more = page->more;
        m_leadModel = page->model;
        m_leadEffort = page->effort;
    }
}

DeskModel::~DeskModel() {
    // QPointer is cleared only later, in the QObject destructor. A coroutine that resumes while
    // this cancel runs still sees a non-null pointer, which is why the coroutines check the token
    // as well as the pointer.
    m_alive.cancel();
}

void DeskModel::setOnClaude(std::function<void(const QList<DeskMessage>&)> onClaude) {
    m_onClaude = std::move(onClaude);
}

// ---- Derived lists

QList<DeskMessage> DeskModel::shown() const {
    const QList<DeskMessage>& all = m_timeline.messages();
    qsizetype from = 0;
    // With the marked message at index 4 of 7, only indexes 5 and 6 are candidates. When no
    // message has that key, for example after the timeline was cleared and loaded anew, the start
    // stays 0 and nothing is hidden.
    if (m_clearedAfter) {
        const auto at = std::find_if(
            all.begin(), all.end(), [&](const DeskMessage& m) { return m.key == *m_clearedAfter; });
        if (at != all.end())
            from = (at - all.begin()) + 1;
    }
    QList<DeskMessage> result;
    for (qsizetype i = from; i < all.size(); ++i) {
        if (all[i].delivery != Delivery::queued)
            result.append(all[i]);
    }
    return result;
}

std::optional<QString> DeskModel::lastOwnText() const {
    const QList<DeskMessage>& all = m_timeline.messages();
    // Searches from the newest message back. A delivery value is what marks a message as the
    // user's own here, so messages without one are passed over.
    for (auto m = all.rbegin(); m != all.rend(); ++m) {
        if (m->delivery && m->delivery != Delivery::queued && !m->isActivity())
            return m->text;
    }
    return std::nullopt;
}

// ---- Failures

void DeskModel::fail(std::exception_ptr error) {
    // Tested first, so that an ended session goes to the handler and sets no error text. The
    // handler is outside code that may destroy this model, so callers check that they still have
    // one after fail returns.
    if (isNotSignedIn(error)) {
        if (m_signedOut)
            m_signedOut();
        return;
    }
    // A cancelled call or an aborted transfer leaves the shown error as it was.
    if (isCancelled(error) || isAbortedTransfer(error))
        return;
    setError(errorText(error));
}

// ---- The run loop

QCoro::Task<void> DeskModel::run(CancelToken cancel) {
    if (cancel.isCancelled() || m_alive.isCancelled())
        co_return;
    // Fires when either the caller's token or the model's own does, so the loop has a single token
    // to check.
    const CancelToken token = either(cancel, m_alive);
    Loop state;
    try {
        co_await loop(state, token);
    } catch (...) {
        // Only a cancellation or the model going away ends the loop; neither is an error.
    }
}

// Waits, then tells whether the caller may go on. False means that the model is gone or the run is
// cancelled, and the caller must return without touching a member.
QCoro::Task<bool> DeskModel::pause(double seconds, CancelToken cancel) {
    QPointer<DeskModel> self(this);
    try {
        co_await m_sleep(seconds, cancel);
    } catch (...) {
        // A sleep cut short by cancellation ends like a finished one; the check follows.
    }
    co_return self && !cancel.isCancelled();
}

// Handles a failed step: chooses the next step, waits as long as the case needs and returns true,
// or returns false when the loop must end. `count` is the number of failures before this one. It
// is passed apart from loop.failures because a stream keeps its own count while it runs.
QCoro::Task<bool> DeskModel::failed(Loop& loop, std::exception_ptr error, bool fromStream,
                                    int count, CancelToken cancel) {
    QPointer<DeskModel> self(this);
    setLive(false);
    if (isRejected(error, QLatin1StringView("not_found"))) {
        if (fromStream) {
            // No stream for this conversation: poll for the rest of this run, at once.
            if (cancel.isCancelled())
                co_return false;
            loop.stream = false;
            loop.failures = count;
            loop.step = Loop::Step::poll;
            co_return true;
        }
        // A reload or a poll was told that the conversation is not found. Nothing is shown and the
        // failure is not counted: after two seconds the newest page is fetched again and merged.
        if (!co_await pause(2, cancel))
            co_return false;
        loop.merge = true;
        loop.failures = count;
        loop.step = Loop::Step::reload;
        co_return true;
    }
    fail(error);
    // fail may have run the sign-out handler, so both the model and the token are checked before
    // the wait begins.
    if (!self || cancel.isCancelled())
        co_return false;
    loop.failures = count + 1;
    // The wait doubles with each failure in a row, up to 15 seconds: 2, 4, 8, then 15, since the
    // fourth would be 16.
    if (!co_await pause(std::min(std::pow(2.0, loop.failures), 15.0), cancel))
        co_return false;
    // After a stream failure the choice between stream and poll is made again. Otherwise the step
    // stays as the caller left it: a reload repeats itself, and a poll has already set choose.
    loop.step = fromStream ? Loop::Step::choose : loop.step;
    co_return true;
}

QCoro::Task<void> DeskModel::loop(Loop& loop, CancelToken cancel) {
    QPointer<DeskModel> self(this);
    // Held for the calls in flight, which may outlive this model by a moment.
    const std::shared_ptr<DeskAPI> api = m_api;
    using Step = Loop::Step;
    // Each pass performs one step and leaves the next one in loop.step. The function returns only
    // when the model is gone or the run is cancelled.
    for (;;) {
        switch (loop.step) {
        case Step::reload: {
            // Errors are carried out of the handler in this pointer because C++ does not allow
            // co_await inside a catch block, and failed has to be awaited.
            std::exception_ptr error;
            try {
                // A timeline that already holds messages, such as the cached page, is merged with
                // the new page instead of being replaced by it.
                co_await reload(loop.merge || !m_timeline.isEmpty(), cancel);
            } catch (...) {
                error = std::current_exception();
            }
            if (!self || cancel.isCancelled())
                co_return;
            if (!error) {
                loop.merge = false;
                loop.step = Step::choose;
            } else if (!co_await failed(loop, error, false, loop.failures, cancel)) {
                co_return;
            }
            break;
        }
        case Step::choose:
            // A stream needs a revision to start from, which comes from a page or a batch. Without
            // one, or once the service has refused the stream, the loop polls.
            loop.step = loop.stream && m_rev ? Step::stream : Step::poll;
            break;
        case Step::stream: {
            setLive(true);
            DeskEventStream stream = api->stream(m_rev);
            // Starts from the failures so far and drops to 0 with each batch. A stream that breaks
            // after delivering something thus waits 2 seconds, while one that keeps failing before
            // its first batch waits longer each time.
            int streamFailures = loop.failures;
            std::exception_ptr error;
            try {
                for (;;) {
                    auto batch = co_await stream.next(cancel);
                    if (!self || cancel.isCancelled())
                        co_return;
                    // An empty result is the orderly end of the stream, not an error.
                    if (!batch)
                        break;
                    // A reset batch is not applied. The newest page is fetched instead, and it
                    // also renews the positions to follow from. An error in that reload is handled
                    // like one of the stream.
                    if (batch->reset)
                        co_await reload(true, cancel);
                    else
                        take(*batch);
                    if (!self || cancel.isCancelled())
                        co_return;
                    setError(std::nullopt);
                    streamFailures = 0;
                }
            } catch (...) {
                error = std::current_exception();
            }
            if (!self || cancel.isCancelled())
                co_return;
            if (!error) {
                setLive(false);
                // The short wait keeps a stream that ends as soon as it opens from being reopened
                // in a tight loop. An orderly end adds no failure.
                if (!co_await pause(0.3, cancel))
                    co_return;
                loop.failures = streamFailures;
                loop.step = Step::choose;
            } else if (!co_await failed(loop, error, true, streamFailures, cancel)) {
                co_return;
            }
            break;
        }
        case Step::poll: {
            std::optional<DeskEvents> batch;
            std::exception_ptr error;
            try {
                batch = co_await api->events(m_eventCursor, cancel);
            } catch (...) {
                error = std::current_exception();
            }
            if (!self || cancel.isCancelled())
                co_return;
            if (error) {
                // Set before failed runs, because failed keeps this step for an ordinary error but
                // replaces it with a reload when the conversation is not found.
                loop.step = Step::choose;
                if (!co_await failed(loop, error, false, loop.failures, cancel))
                    co_return;
                break;
            }
            // As with the stream, a reset batch is not applied, and the next step fetches the page
            // to merge.
            if (batch->reset)
                loop.merge = true;
            else
                take(*batch);
            setError(std::nullopt);
            loop.failures = 0;
            loop.step = batch->reset ? Step::reload : Step::choose;
            break;
        }
        }
    }
}

// Fetches the newest page and takes over its messages, positions and lead state. A failed call
// throws before any member has changed, so the caller may simply try again.
QCoro::Task<void> DeskModel::reload(bool merge, CancelToken cancel) {
    QPointer<DeskModel> self(this);
    const std::shared_ptr<DeskAPI> api = m_api;
    const ConversationPage page = co_await api->conversation(std::nullopt, cancel);
    // Throws instead of returning, so that the caller cannot take an abandoned reload for a
    // finished one.
    if (!self || cancel.isCancelled())
        throw Cancelled{};
    // Worked out before the load, which adds these ids. The first page after construction is
    // skipped because all of it could look new: it is history, not arrivals.
    const QList<DeskMessage> unknown =
        m_fresh ? notIn(page.messages, m_timeline) : QList<DeskMessage>();
    const DeskTimeline::Loaded loaded = m_timeline.load(page.messages, merge);
    changed(loaded.change);
    if (m_fresh)
        arrived(unknown);
    else
        m_fresh = true;
    // When the load kept the older messages, the paging cursor already points before the oldest of
    // them. Taking the one from the newest page would make loadOlder fetch pages that are already
    // held.
    if (!loaded.kept) {
        m_cursor = page.before;
        setMore(page.more);
    }
    // The cursor serves the poll and the revision serves the stream. Both come from the same page,
    // so following resumes where this page ends, whichever is chosen.
    m_eventCursor = page.cursor;
    m_rev = page.rev;
    if (page.state)
        setState(*page.state);
    // A page is the full state, so a missing model or effort clears the field. A batch goes
    // through lead, where a missing value leaves the field alone.
    setLeadModel(page.model);
    setLeadEffort(page.effort);
    setWorking(page.working);
    setTodos(page.todos.value_or(QList<DeskTodo>{}));
    setError(std::nullopt);
    save();
}

// Applies one batch from the stream or the poll. Both loop steps keep batches marked as a reset
// away from here.
void DeskModel::take(const DeskEvents& batch) {
    // The pending list holds only the user's own messages: never arrivals.
    const QList<DeskMessage> unknown = notIn(batch.messages, m_timeline);
    changed(m_timeline.apply(batch, m_clock.now()));
    setState(batch.status);
    lead(batch.model, batch.effort);
    // A batch without a position keeps the last known one, so the next poll or stream does not
    // start over.
    if (batch.cursor)
        m_eventCursor = batch.cursor;
    if (batch.rev)
        m_rev = batch.rev;
    // Unlike the model and effort, these describe the present moment: a batch without them clears
    // them.
    setWorking(batch.working);
    setTodos(batch.todos.value_or(QList<DeskTodo>{}));
    // Runs after the batch is applied, so a handler that reads the timeline finds the new messages
    // in it.
    arrived(unknown);
    save();
}

void DeskModel::lead(const std::optional<QString>& model, const std::optional<QString>& effort) {
    if (model)
        setLeadModel(model);
    if (effort)
        setLeadEffort(effort);
}

void DeskModel::arrived(const QList<DeskMessage>& messages) {
    QList<DeskMessage> incoming;
    for (const DeskMessage& m : messages) {
        if (!m.own() && !m.isActivity())
            incoming.append(m);
    }
    // Own messages and activity records do not count. Of four new messages, one own, one activity
    // record, one from the lead and one from another speaker, the count rises by 2 and the handler
    // receives 1.
    m_arrivals += int(incoming.size());
    Q_EMIT arrivalsChanged();
    QList<DeskMessage> fromLead;
    for (const DeskMessage& m : incoming) {
        if (m.speaker == QLatin1StringView("Claude"))
            fromLead.append(m);
    }
    if (!fromLead.isEmpty() && m_onClaude)
        m_onClaude(fromLead);
}

// ---- The user's operations

QCoro::Task<bool> DeskModel::send(QString text, bool interrupt) {
    QPointer<DeskModel> self(this);
    // The user's send runs to its end even when the screen and this model go away first: the
    // call keeps the service client alive and is never cancelled. Only its outcome is dropped.
    const std::shared_ptr<DeskAPI> api = m_api;
    const CancelToken cancel;
    const QString trimmed = text.trimmed();
    // Blank text counts as success. The test comes before the edit branch, so a blank edit sends
    // nothing and leaves the queued message open for editing.
    if (trimmed.isEmpty())
        co_return true;

    // Every argument of an awaited call is made beforehand, never as a temporary inside the
    // awaited expression.
    if (const std::optional<DeskMessage> queued = m_editingQueued) {
        // Editing ends before the call, so the editor closes at once. The copy in `queued` allows
        // it to be reopened if the call fails.
        setEditingQueued(std::nullopt);
        const QString id = queued->id;
        const QueuedAction action = interrupt ? QueuedAction::now : QueuedAction::edit;
        const std::optional<QString> newText = trimmed;
        try {
            co_await api->changeQueued(id, action, newText, cancel);
        } catch (...) {
            if (!self)
                co_return false;
            fail(std::current_exception());
            // fail may have run the sign-out handler, so the model is checked again before the
            // edit is put back.
            if (self)
                setEditingQueued(queued);
            co_return false;
        }
        co_return true;
    }

    const bool command = DeskCommand::isCommand(trimmed);
    const bool skill = !command && m_skills && m_skills->isSkill(trimmed);
    // Commands and skill commands carry no reply target.
    const std::optional<DeskMessage> target = command || skill ? std::nullopt : m_replyingTo;
    // Made here, before the service knows the message, so that the local copy can be found again
    // by remove or confirm when the call returns.
    const QString clientId =
        QStringLiteral("local-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    std::optional<QString> replyTo;
    if (target)
        replyTo = target->id;
    std::optional<QString> sentClientId;
    if (!command)
        sentClientId = clientId;
    const bool sentInterrupt = !command && interrupt;

    // A command gets no local copy in the timeline and goes out without a client id or an
    // interrupt. It also leaves the chosen reply target in place.
    if (!command) {
        setReplyingTo(std::nullopt);
        changed(m_timeline.append(DeskMessage(clientId, m_me, trimmed, m_clock.now(), replyTo,
                                              Delivery::sending, std::nullopt, clientId, false,
                                              clientId)));
    }

    SendReceipt receipt;
    try {
        receipt = co_await api->send(trimmed, replyTo, sentClientId, sentInterrupt, cancel);
    } catch (...) {
        // The model went away meanwhile: nothing of it may be touched.
        if (!self)
            co_return false;
        if (!command)
            changed(m_timeline.remove(clientId));
        // The reply target comes back with the failure, unless the user has picked another one
        // during the call.
        if (target && !m_replyingTo)
            setReplyingTo(target);
        fail(std::current_exception());
        co_return false;
    }
    // The service took it, whether or not the model is still here to show it.
    if (!self)
        co_return true;
    // Settles the local copy with what the service returned. A command has no copy to settle.
    if (!command)
        changed(m_timeline.confirm(clientId, receipt));
    co_return true;
}

QCoro::Task<void> DeskModel::loadOlder() {
    // m_loadingOlder stays set until the whole fetch is over, so repeated calls while scrolling
    // cannot request the same page twice.
    if (!m_more || m_loadingOlder || !m_cursor)
        co_return;
    QPointer<DeskModel> self(this);
    const std::shared_ptr<DeskAPI> api = m_api;
    const CancelToken cancel = m_alive;
    setLoadingOlder(true);
    std::exception_ptr error;
    ConversationPage page;
    try {
        page = co_await api->conversation(m_cursor, cancel);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self || cancel.isCancelled())
        co_return;
    if (!error) {
        changed(m_timeline.prepend(page.messages));
        m_cursor = page.before;
        // An empty page ends the paging even when the service reports more, which prevents
        // requests that bring nothing from going on without end.
        setMore(page.more && !page.messages.isEmpty());
    } else if (isRejected(error, QLatin1StringView("bad_cursor"))) {
        // The cursor is stale: start again from the newest page, without a word.
        changed(m_timeline.clear());
        setMore(false);
        try {
            // Not a merge, because the list has just been emptied. A successful reload sets the
            // cursor and the more flag afresh.
            co_await reload(false, cancel);
        } catch (...) {
        }
        if (!self || cancel.isCancelled())
            co_return;
    } else {
        fail(error);
        if (!self)
            co_return;
    }
    setLoadingOlder(false);
}

void DeskModel::clearView() {
    const QList<DeskMessage>& all = m_timeline.messages();
    for (auto m = all.rbegin(); m != all.rend(); ++m) {
        // Queued and pending messages are passed over, so the mark rests on a settled one. When
        // there is none, the view stays as it is.
        if (m->delivery != Delivery::queued && !m->pending) {
            setClearedAfter(m->key);
            return;
        }
    }
}

// ---- The throttled cache write

void DeskModel::save() {
    if (!m_cache || m_saveScheduled)
        return;
    // With the last write at 100.0 s and the time now 100.5 s, the delay is 1.5 s. From 102.0 s on
    // it is 0, as it is for the first write, because m_savedAt starts far in the past.
    const double delay = std::max(0.0, saveEvery - (m_clock.now() - m_savedAt));
    // Set before the coroutine starts, since saveLater clears it at its end and a QCoro task
    // begins running at once. Further calls until then join this write, which reads the timeline
    // only after the wait and so includes their changes.
    m_saveScheduled = true;
    saveLater(delay);
}

QCoro::Task<void> DeskModel::saveLater(double delay) {
    QPointer<DeskModel> self(this);
    try {
        co_await m_clock.sleep(delay, CancelToken());
    } catch (...) {
        // Cut short: write all the same.
    }
    if (!self)
        co_return;
    // The newest settled messages, gathered from the end: the cost follows the page, not the
    // conversation.
    const QList<DeskMessage>& all = m_timeline.messages();
    QList<DeskMessage> settled;
    settled.reserve(cachedMessages);
    for (auto m = all.rbegin(); m != all.rend() && settled.size() < cachedMessages; ++m) {
        if (!m->pending && m->delivery != Delivery::sending)
            settled.append(*m);
    }
    // Gathered newest first, but stored oldest first like the timeline. The first entry is then
    // the oldest, and its id becomes the cursor for older pages.
    std::reverse(settled.begin(), settled.end());
    DeskCache::Page page;
    page.before = settled.isEmpty() ? std::nullopt : std::optional<QString>(settled.first().id);
    page.messages = std::move(settled);
    // The cached page is only the end of the conversation, so paging back is left open until a
    // reload reports otherwise.
    page.more = true;
    page.model = m_leadModel;
    page.effort = m_leadEffort;
    m_cache->save(std::move(page), m_me);
    m_savedAt = m_clock.now();
    m_saveScheduled = false;
}

// ---- Fields that notify only on a real change

void DeskModel::changed(const ListChange& change) {
    if (change.isEmpty())
        return;
    // The first change of a turn is kept as it is and queues the one signal. Qt drops the queued
    // call if the model is destroyed first.
    if (!m_firstChange) {
        m_firstChange = change;
        QMetaObject::invokeMethod(this, &DeskModel::signalChange, Qt::QueuedConnection);
        return;
    }
    // The second change moves the held first one into the recorder ahead of itself, which keeps
    // the order. Later changes are recorded directly.
    if (!m_summing)
        m_change.record(*m_firstChange);
    m_summing = true;
    m_change.record(change);
}

void DeskModel::signalChange() {
    if (!m_firstChange)
        return;
    ListChange change = std::move(*m_firstChange);
    // Emptied before the signal goes out, so a change made by a receiver starts a new sum and
    // queues a signal of its own.
    m_firstChange.reset();
    if (m_summing) {
        m_summing = false;
        // The recorder is given positions in the list as it stands now. A key no longer in the
        // timeline gets the position just past the end.
        change = m_change.take([this](const QString& key) {
            return m_timeline.position(key).value_or(m_timeline.size());
        });
    }
    if (!change.isEmpty())
        Q_EMIT timelineChanged(change);
}

// Generates the setters. The comparison comes first, so setting an equal value sends no signal,
// and the value is stored before the signal, so a receiver reads the new one.
#define QUORB_DESK_SETTER(Name, Type, member, signal)                                              \
    void DeskModel::Name(Type value) {                                                             \
        if (member == value)                                                                       \
            return;                                                                                \
        member = std::move(value);                                                                 \
        Q_EMIT signal();                                                                           \
    }

QUORB_DESK_SETTER(setMore, bool, m_more, moreChanged)
QUORB_DESK_SETTER(setState, DeskState, m_state, stateChanged)
QUORB_DESK_SETTER(setError, std::optional<QString>, m_error, errorChanged)
QUORB_DESK_SETTER(setLoadingOlder, bool, m_loadingOlder, loadingOlderChanged)
QUORB_DESK_SETTER(setLeadModel, std::optional<QString>, m_leadModel, leadModelChanged)
QUORB_DESK_SETTER(setLeadEffort, std::optional<QString>, m_leadEffort, leadEffortChanged)
QUORB_DESK_SETTER(setWorking, std::optional<DeskWorking>, m_working, workingChanged)
QUORB_DESK_SETTER(setTodos, QList<DeskTodo>, m_todos, todosChanged)
QUORB_DESK_SETTER(setLive, bool, m_live, liveChanged)
QUORB_DESK_SETTER(setClearedAfter, std::optional<QString>, m_clearedAfter, clearedAfterChanged)
QUORB_DESK_SETTER(setReplyingTo, std::optional<DeskMessage>, m_replyingTo, replyingToChanged)
QUORB_DESK_SETTER(setEditingQueued, std::optional<DeskMessage>, m_editingQueued,
                  editingQueuedChanged)

#undef QUORB_DESK_SETTER

} // namespace quorb::desk
