#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace quorb::lecture {

// Paces routine detection requests: one in flight at a time, segments offered meanwhile go out
// together, and two sends are at least `minInterval` apart unless something waiting looks like a
// question. The caller passes the current time to every operation that needs it.
class RequestThrottle {
public:
    struct Batch {
        // The pending texts, oldest first, joined with one space.
        QString text;
        QList<int> segmentIndices;
        // The time given with the newest offer in the batch.
        QDateTime newestAt;

        friend bool operator==(const Batch&, const Batch&) = default;
    };

    struct Decision {
        enum class Kind { send, hold };

        Kind kind = Kind::hold;
        // Meaningful for `send` only.
        Batch batch;

        static Decision send(Batch batch) { return {Kind::send, std::move(batch)}; }
        static Decision hold() { return {}; }
        bool isSend() const { return kind == Kind::send; }

        friend bool operator==(const Decision& a, const Decision& b) {
            return a.kind == b.kind && (a.kind == Kind::hold || a.batch == b.batch);
        }
    };

    explicit RequestThrottle(double minInterval);

    // Least time between two sends that are not urgent, in seconds.
    double minInterval;

    bool isInFlight() const { return inFlight_; }
    bool hasPending() const { return !pending_.isEmpty(); }

    // Queues one final segment; `index` is the caller's number for it.
    Decision offer(const QString& text, int index, const QDateTime& now);

    // The request of the batch in flight has ended, whatever its outcome.
    Decision finished(const QDateTime& now);

    // To be called once the wait given by `secondsUntilDue` has passed.
    Decision flushIfDue(const QDateTime& now);

    // How long to wait before `flushIfDue`; nothing while a batch is in flight or nothing waits.
    std::optional<double> secondsUntilDue(const QDateTime& now) const;

    // Forgets everything but `minInterval`, so the next offer goes out at once.
    void reset();

private:
    struct Pending {
        QString text;
        int index = 0;
    };

    Decision sendIfAllowed(const QDateTime& now);

    QList<Pending> pending_;
    bool pendingUrgent_ = false;
    QDateTime pendingAt_;
    bool inFlight_ = false;
    std::optional<QDateTime> lastSentAt_;
};

} // namespace quorb::lecture
