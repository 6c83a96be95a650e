/*
 * Reads and waits on CLOCK_BOOTTIME, so time spent suspended counts in both now and sleep. A sleep
 * arms a one-shot timerfd and lets the event loop report it readable, which keeps the thread free
 * and lets a cancellation end the wait early.
 */
#include "ContinuousClock.h"

#include "AwaitSignal.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <memory>
#include <sys/timerfd.h>
#include <system_error>
#include <unistd.h>

namespace quorb::ContinuousClock {

namespace {

// Closes the descriptor on every way out of sleep, including the exceptions.
struct TimerFd {
    int fd = -1;
    ~TimerFd() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

double now() {
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

QCoro::Task<void> sleep(double seconds, CancelToken cancel) {
    cancel.throwIfCancelled();
    // The negated comparison also catches NaN, which returns at once like zero and negative
    // durations.
    if (!(seconds > 0) || !std::isfinite(seconds)) {
        if (std::isinf(seconds) && seconds > 0) {
            // Forever: only a cancellation ends it.
            co_await awaitSignal(cancel.notifier(), &CancelState::cancelled, cancel);
        }
        co_return;
    }
    TimerFd timer;
    timer.fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer.fd < 0)
        throw std::system_error(errno, std::generic_category(), "timerfd_create");
    itimerspec spec{};
    // 2.5 seconds become tv_sec 2 and tv_nsec 500000000.
    const double whole = std::floor(seconds);
    spec.it_value.tv_sec = time_t(whole);
    spec.it_value.tv_nsec = long((seconds - whole) * 1e9);
    // An all-zero it_value would disarm the timer and the wait would never end, so anything under
    // a nanosecond becomes one.
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0)
        spec.it_value.tv_nsec = 1;
    if (::timerfd_settime(timer.fd, 0, &spec, nullptr) != 0)
        throw std::system_error(errno, std::generic_category(), "timerfd_settime");
    // Declared after the timer, so it is destroyed before the descriptor closes.
    QSocketNotifier notifier(timer.fd, QSocketNotifier::Read);
    co_await awaitSignal(&notifier, &QSocketNotifier::activated, cancel);
}

SleepFn sleeper() {
    return [](double seconds, CancelToken cancel) { return sleep(seconds, std::move(cancel)); };
}

} // namespace quorb::ContinuousClock
