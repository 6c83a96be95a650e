#pragma once

#include "AwaitSignal.h"
#include "ContinuousClock.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace quorb::test {

namespace detail {
inline QCoro::Task<void> record(QList<double>* waits, double seconds, CancelToken cancel) {
    cancel.throwIfCancelled();
    waits->append(seconds);
    co_return;
}
} // namespace detail

// A sleep that appends each wait to `waits` and returns at once; a wait asked for with a
// cancelled token ends with `Cancelled` and is not recorded. `waits` must outlive the function.
inline SleepFn recordingSleep(QList<double>& waits) {
    return [&waits](double seconds, CancelToken cancel) {
        return detail::record(&waits, seconds, std::move(cancel));
    };
}

// A sleep that records each wait and, unless `instant`, holds it until the test lets it go; a
// cancelled token ends a held wait at once.
class ManualSleep : public QObject {
    Q_OBJECT
public:
    bool instant = false;
    QList<double> waits;
    int waiting = 0;

    SleepFn fn() {
        return [this](double seconds, CancelToken cancel) -> QCoro::Task<void> {
            cancel.throwIfCancelled();
            waits.append(seconds);
            if (instant)
                co_return;
            ++waiting;
            // The wait may end after the gate is gone (its coroutine resumes on a later turn
            // of the event loop): only a live gate is counted down.
            struct Leave {
                QPointer<ManualSleep> gate;
                ~Leave() {
                    if (gate)
                        --gate->waiting;
                }
            } leave{this};
            co_await awaitSignal(this, &ManualSleep::released, cancel);
        };
    }
    // Ends every wait held now.
    void release() { Q_EMIT released(); }

Q_SIGNALS:
    void released();
};

} // namespace quorb::test
