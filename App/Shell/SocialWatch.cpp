/*
 * A coroutine loop fetches a starting position, then asks for the events after it, and fetches
 * notifications only when events came. Each successful round yields the next position and the wait
 * before the following round. A reset, a changed epoch or an error drops the position, so the next
 * round bootstraps again. `start` and `stop` reach the loop only through its cancel token, and
 * code that resumes after a wait checks owner, session and token before it goes on.
 */
#include "SocialWatch.h"

#include "QuorbError.h"

#include <algorithm>

namespace quorb {

namespace {
constexpr double idleDelay = 15;
constexpr double firstRetryDelay = 30;
constexpr double maxRetryDelay = 300;

// After a resume: the poll is over when it was cancelled or its owner or session went away.
void ensureWanted(const QPointer<SocialWatch>& owner, const QPointer<QuorbSession>& session,
                  const CancelToken& cancel) {
    if (!owner || !session)
        throw Cancelled{};
    cancel.throwIfCancelled();
}
} // namespace

SocialWatch::SocialWatch(SleepFn sleep, QObject* parent)
    : QObject(parent)
    , m_sleep(std::move(sleep)) {}

SocialWatch::~SocialWatch() {
    cancelRunning();
}

void SocialWatch::start(QuorbSession* session) {
    cancelRunning();
    Q_EMIT socialCount(0);
    // The old poll is already cancelled here, so a null or offline session leaves `m_running`
    // false.
    if (!session || session->isMock())
        return;
    CancelToken cancel;
    m_cancel = cancel;
    m_running = true;
    run(session, cancel, ++m_generation); // runs on by itself until cancelled or signed out
}

void SocialWatch::stop() {
    cancelRunning();
    Q_EMIT socialCount(0);
}

void SocialWatch::cancelRunning() {
    if (m_cancel)
        m_cancel->cancel();
    m_cancel.reset();
    m_running = false;
}

QCoro::Task<void> SocialWatch::run(QPointer<QuorbSession> session, CancelToken cancel,
                                   quint64 generation) {
    QPointer<SocialWatch> self(this);
    // Copied into the coroutine's frame, because the loop can outlive the watcher and its members.
    const SleepFn sleep = m_sleep;
    std::optional<Social::Feed> position;
    double delay = 0;
    while (!cancel.isCancelled()) {
        try {
            co_await sleep(delay, cancel);
            ensureWanted(self, session, cancel);
            if (!position) {
                position = co_await bootstrap(session, cancel);
                delay = idleDelay;
            } else {
                const Step next = co_await step(session, *position, cancel);
                position = next.next;
                // Without a position the next round bootstraps at once; with cursor 40 and high
                // 90, more events wait and are fetched at once too.
                delay = !next.next || next.more ? 0 : idleDelay;
            }
        } catch (const Cancelled&) {
            break;
        } catch (const QuorbError& error) {
            // Being signed out ends the loop for good; only another `start` polls again.
            if (error.kind() == QuorbError::Kind::notSignedIn || cancel.isCancelled())
                break;
            position.reset();
            // Failures in a row wait 30, 60, 120, 240, then 300 each time; a successful round sets
            // the delay anew.
            delay = std::clamp(delay * 2, firstRetryDelay, maxRetryDelay);
        } catch (...) {
            if (cancel.isCancelled())
                break;
            position.reset();
            delay = std::clamp(delay * 2, firstRetryDelay, maxRetryDelay);
        }
    }
    // A cancelled loop may end after a newer one began: loop 1 then finds generation 2 and leaves
    // the flag to loop 2.
    if (self && m_generation == generation)
        m_running = false;
}

QCoro::Task<Social::Feed> SocialWatch::bootstrap(QPointer<QuorbSession> session,
                                                 CancelToken cancel) {
    QPointer<SocialWatch> self(this);
    const QByteArray reply =
        co_await session->get(QStringLiteral("social/api/bootstrap"), {}, cancel);
    ensureWanted(self, session, cancel);
    const Social::Feed feed = Social::feed(reply);
    const Social::Counts counts = Social::counts(reply);
    Q_EMIT socialCount(counts.total());
    co_return feed;
}

QCoro::Task<SocialWatch::Step> SocialWatch::step(QPointer<QuorbSession> session,
                                                 Social::Feed position, CancelToken cancel) {
    QPointer<SocialWatch> self(this);
    const QueryItems query{{QStringLiteral("epoch"), position.epoch},
                           {QStringLiteral("after"), QString::number(position.cursor)}};
    const QByteArray events =
        co_await session->get(QStringLiteral("social/api/events"), query, cancel);
    ensureWanted(self, session, cancel);
    const Social::Batch batch = Social::batch(events);
    // An empty step has no position, which sends `run` back to `bootstrap`.
    if (batch.reset || batch.epoch != position.epoch)
        co_return Step{};
    if (!batch.events.isEmpty()) {
        // Same query as for the events, so both replies start from the same position.
        const QByteArray notifications =
            co_await session->get(QStringLiteral("social/api/notifications"), query, cancel);
        ensureWanted(self, session, cancel);
        const Social::Counts counts = Social::counts(notifications);
        Q_EMIT socialCount(counts.total());
        const QList<Social::Banner> banners = Social::banners(notifications);
        // Whoever took the count may have stopped the poll.
        ensureWanted(self, session, cancel);
        Q_EMIT social(banners);
    }
    co_return Step{Social::Feed{batch.epoch, batch.cursor}, batch.cursor < batch.high};
}

} // namespace quorb
