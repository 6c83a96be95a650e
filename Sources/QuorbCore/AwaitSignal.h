#pragma once

#include "Cancellation.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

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

} // namespace quorb
