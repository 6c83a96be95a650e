#pragma once

#include "Cancellation.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace quorb {

// An injectable wait: tests pass one that records durations and returns at once.
using SleepFn = std::function<QCoro::Task<void>(double seconds, CancelToken cancel)>;

// The system's continuous clock: monotonic, and it keeps counting while the computer sleeps.
namespace ContinuousClock {

// Seconds since an arbitrary fixed point.
double now();

// Waits `seconds` on the continuous clock; ends with `Cancelled` as soon as `cancel` is.
QCoro::Task<void> sleep(double seconds, CancelToken cancel);

// `sleep` as a `SleepFn`, the default wherever a component takes one.
SleepFn sleeper();

} // namespace ContinuousClock

} // namespace quorb
