/*
 * Collects speech segments and releases them as batches, one in flight at a time. offer queues a
 * segment, finished frees the slot, and flushIfDue serves the wait that secondsUntilDue reports;
 * all three send through sendIfAllowed. That step empties the queue and marks the batch in flight,
 * so nothing more goes out until finished or reset is called.
 */
#include "RequestThrottle.h"

#include "LectureDate.h"
#include "QuestionHeuristic.h"

#include <QStringList>

#include <cmath>

namespace quorb::lecture {

RequestThrottle::RequestThrottle(double minInterval)
    : minInterval(minInterval)
    , pendingAt_(LectureDate::distantPast()) {}

// Callers must first make sure that no batch is in flight and that something is pending, as
// neither is checked here.
RequestThrottle::Decision RequestThrottle::sendIfAllowed(const QDateTime& now) {
    // The first request is never delayed; a question-like segment skips the interval.
    const bool allowed = !lastSentAt_ || pendingUrgent_ ||
                         LectureDate::secondsBetween(*lastSentAt_, now) >= minInterval;
    if (!allowed)
        return Decision::hold();

    Batch batch;
    QStringList texts;
    texts.reserve(pending_.size());
    for (const Pending& entry : pending_) {
        texts.append(entry.text);
        batch.segmentIndices.append(entry.index);
    }
    batch.text = texts.join(QLatin1Char(' '));
    batch.newestAt = pendingAt_;
    pending_.clear();
    pendingUrgent_ = false;
    inFlight_ = true;
    lastSentAt_ = now;
    return Decision::send(std::move(batch));
}

RequestThrottle::Decision RequestThrottle::offer(const QString& text, int index,
                                                 const QDateTime& now) {
    pending_.append(Pending{text, index});
    pendingAt_ = now;
    if (QuestionHeuristic::looksLikeQuestion(text))
        pendingUrgent_ = true;
    if (inFlight_)
        return Decision::hold();
    return sendIfAllowed(now);
}

RequestThrottle::Decision RequestThrottle::finished(const QDateTime& now) {
    inFlight_ = false;
    if (pending_.isEmpty())
        return Decision::hold();
    return sendIfAllowed(now);
}

RequestThrottle::Decision RequestThrottle::flushIfDue(const QDateTime& now) {
    if (inFlight_ || pending_.isEmpty())
        return Decision::hold();
    return sendIfAllowed(now);
}

std::optional<double> RequestThrottle::secondsUntilDue(const QDateTime& now) const {
    if (inFlight_ || pending_.isEmpty())
        return std::nullopt;
    if (!lastSentAt_)
        return 0.0;
    // With an interval of 8 seconds and a send 3 seconds ago, the wait is 5; an overdue batch
    // gives 0 through the clamp below.
    const double wait = minInterval - LectureDate::secondsBetween(*lastSentAt_, now);
    if (std::isnan(wait))
        return 0.0;
    return std::max(0.0, wait);
}

// pendingAt_ can keep its old value, since offer overwrites it before another batch is built.
void RequestThrottle::reset() {
    pending_.clear();
    pendingUrgent_ = false;
    inFlight_ = false;
    lastSentAt_.reset();
}

} // namespace quorb::lecture
