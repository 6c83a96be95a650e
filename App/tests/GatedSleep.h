#pragma once

#include "AwaitSignal.h"
#include "ContinuousClock.h"

#include <QObject>
#include <QPointer>

#include <vector>

namespace quorb::test {

// A sleep that records each wait and, unless `instant`, holds it until the test lets it go.
// A cancelled token ends a held wait at once.
class GatedSleep : public QObject {
    Q_OBJECT
public:
    bool instant = false;
    std::vector<double> waits;
    int waiting = 0;

    SleepFn fn() {
        return [this](double seconds, CancelToken cancel) -> QCoro::Task<void> {
            cancel.throwIfCancelled();
            waits.push_back(seconds);
            if (instant)
                co_return;
            ++waiting;
            // The wait may end after the gate is gone (its coroutine resumes on a later turn
            // of the event loop): only a live gate is counted down.
            struct Leave {
                QPointer<GatedSleep> gate;
                ~Leave() {
                    if (gate)
                        --gate->waiting;
                }
            } leave{this};
            co_await awaitSignal(this, &GatedSleep::released, cancel);
        };
    }
    // Ends every wait held now.
    void release() { Q_EMIT released(); }

Q_SIGNALS:
    void released();
};

} // namespace quorb::test
