#pragma once

// Runs a coroutine to its end inside a Qt event loop, with a watchdog, so that a test can assert
// on its outcome outside the coroutine (GoogleTest's ASSERT_* cannot be used inside one).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace quorb::test {

template <typename T> struct Outcome {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Value> value;
    std::exception_ptr error;
    bool finished = false;

    bool ok() const { return finished && !error; }

    // The error the task ended with, as `E`, or nullopt when it ended otherwise.
    template <typename E> std::optional<E> errorAs() const {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
            return std::nullopt;
        }
    }
};

namespace detail {
template <typename T> struct RunState {
    Outcome<T> outcome;
    QEventLoop* loop = nullptr;
};

template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::shared_ptr<RunState<T>> state) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->outcome.value = std::monostate{};
        } else {
            state->outcome.value = co_await std::move(task);
        }
    } catch (...) {
        state->outcome.error = std::current_exception();
    }
    state->outcome.finished = true;
    if (state->loop)
        state->loop->quit();
}
} // namespace detail

// Drives `task` until it finishes or the watchdog fires (a test failure; the task is left
// suspended and its outcome reports unfinished).
template <typename T>
Outcome<T> runAsync(QCoro::Task<T> task,
                    std::chrono::milliseconds watchdog = std::chrono::seconds(20)) {
    auto state = std::make_shared<detail::RunState<T>>();
    auto runner = detail::capture<T>(std::move(task), state);
    if (!state->outcome.finished) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(watchdog);
        state->loop = &loop;
        loop.exec();
        state->loop = nullptr;
        if (!state->outcome.finished)
            ADD_FAILURE() << "watchdog: the task did not finish within " << watchdog.count()
                          << " ms";
    }
    return state->outcome;
}

// Runs the event loop until `done()` holds or the watchdog fires; returns whether it held.
template <typename Pred>
bool spinUntil(Pred done, std::chrono::milliseconds watchdog = std::chrono::seconds(20)) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > watchdog.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

} // namespace quorb::test
