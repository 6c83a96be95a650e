#pragma once

#include "Cancellation.h"
#include "ContinuousClock.h"
#include "QuorbError.h"

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <exception>
#include <functional>

namespace quorb {

using RetryFn = std::function<void(std::exception_ptr error)>;

// Runs `op` until it succeeds, waiting 1 s, then twice as long each time up to `maxDelay`
// (the first wait is always 1 s). Ends at once on `notSignedIn` and on cancellation.
template <typename Op>
auto withBackoff(double maxDelay, SleepFn sleep, RetryFn onRetry, Op op, CancelToken cancel = {})
    -> QCoro::Task<typename decltype(op())::value_type> {
    double delay = 1.0;
    while (true) {
        std::exception_ptr error;
        try {
            co_return co_await op();
        } catch (const QuorbError& e) {
            if (e.kind() == QuorbError::Kind::notSignedIn)
                throw;
            error = std::current_exception();
        } catch (const Cancelled&) {
            throw Cancelled{};
        } catch (...) {
            error = std::current_exception();
        }
        if (onRetry)
            onRetry(error);
        co_await sleep(delay, cancel);
        delay = std::min(maxDelay, delay * 2);
    }
}

} // namespace quorb
