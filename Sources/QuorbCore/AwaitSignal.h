#pragma once

#include "Cancellation.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <chrono>

namespace quorb {

// Fires once when any of the signals connected to it fires.
class WakeRelay : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void fired();
};

// Waits until `sender` emits `signal`, `sender` is destroyed, or `cancel` is cancelled
// (then throws `Cancelled`). Callers re-check their own state after it returns.
template <typename Sender, typename Signal>
QCoro::Task<void> awaitSignal(Sender* sender, Signal signal, CancelToken cancel) {
    cancel.throwIfCancelled();
    WakeRelay relay;
    QObject::connect(sender, signal, &relay, &WakeRelay::fired);
    QObject::connect(sender, &QObject::destroyed, &relay, &WakeRelay::fired);
    QObject::connect(cancel.notifier(), &CancelState::cancelled, &relay, &WakeRelay::fired);
    co_await qCoro(&relay, &WakeRelay::fired);
    cancel.throwIfCancelled();
}

// Waits until `sender` emits `signal`, `sender` is destroyed, or `timeout` passes. Callers re-check
// their own state after it returns. QCoro's own timed wait is not used: it queues the signal to
// the sender, so a signal that comes just before the timeout reaches a wait already gone. Here
// everything goes through a relay that dies with the wait, and its queued calls with it.
template <typename Sender, typename Signal>
QCoro::Task<void> awaitSignalFor(Sender* sender, Signal signal, std::chrono::milliseconds timeout) {
    WakeRelay relay;
    QObject::connect(sender, signal, &relay, &WakeRelay::fired);
    QObject::connect(sender, &QObject::destroyed, &relay, &WakeRelay::fired);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &relay, &WakeRelay::fired);
    timer.start(timeout);
    co_await qCoro(&relay, &WakeRelay::fired);
}

} // namespace quorb
