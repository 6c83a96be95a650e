/*
 * Runs `withBackoff` on operations that fail a set number of times and checks which errors are
 * retried, how the waits grow and where cancellation ends the run. `failing` supplies most of the
 * operations, while `Recorder` supplies the sleep and retry callbacks and keeps what they were
 * given. One test uses the real clock, so that a token can cut a wait under way.
 */
#include "Backoff.h"
#include "AsyncTest.h"
#include "ManualSleep.h"

#include <QNetworkReply>
#include <QTimer>
#include <gtest/gtest.h>

#include <vector>

using namespace quorb;
using quorb::test::runAsync;

namespace {

// Both callbacks refer back to this object, so it must outlive the run they are passed to.
struct Recorder {
    QList<double> waits;
    std::vector<QString> retried;
    SleepFn sleep() { return test::recordingSleep(waits); }
    RetryFn onRetry() {
        return [this](std::exception_ptr e) { retried.push_back(errorText(e)); };
    }
};

// An operation that fails with the given errors in turn, then returns `attempts`.
auto failing(std::vector<std::exception_ptr> errors, int& attempts) {
    // The errors move into the closure, while `attempts` stays the caller's counter and counts the
    // successful call too. The coroutine reads the captures from the closure, which must therefore
    // outlive the task.
    return [errors = std::move(errors), &attempts]() -> QCoro::Task<int> {
        // With two errors the calls see 0, 1 and 2: the first two throw and the third returns 2.
        const int n = attempts++;
        if (n < int(errors.size()))
            std::rethrow_exception(errors[size_t(n)]);
        co_return n;
    };
}

std::exception_ptr server() {
    return std::make_exception_ptr(QuorbError::server("down"));
}

} // namespace

TEST(Backoff, RetriesTwiceThenReturnsTheThirdResult) {
    Recorder r;
    int attempts = 0;
    auto outcome =
        runAsync(withBackoff(30, r.sleep(), r.onRetry(), failing({server(), server()}, attempts)));
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome.value, 2);
    EXPECT_EQ(r.waits, (QList<double>{1, 2}));
    EXPECT_EQ(r.retried.size(), 2u);
}

TEST(Backoff, NotSignedInEndsAtOnce) {
    Recorder r;
    int attempts = 0;
    auto outcome = runAsync(
        withBackoff(30, r.sleep(), r.onRetry(),
                    failing({std::make_exception_ptr(QuorbError::notSignedIn())}, attempts)));
    EXPECT_EQ(outcome.errorAs<QuorbError>(), QuorbError::notSignedIn());
    EXPECT_TRUE(r.waits.isEmpty());
    EXPECT_TRUE(r.retried.empty());
}

TEST(Backoff, CancellationFromTheOperationEndsAtOnce) {
    Recorder r;
    int attempts = 0;
    auto outcome = runAsync(withBackoff(30, r.sleep(), r.onRetry(),
                                        failing({std::make_exception_ptr(Cancelled{})}, attempts)));
    EXPECT_TRUE(outcome.errorAs<Cancelled>().has_value());
    EXPECT_TRUE(r.waits.isEmpty());
    EXPECT_TRUE(r.retried.empty());
}

TEST(Backoff, WaitsDoubleUpToTheCeilingForEveryOtherError) {
    const struct {
        double maxDelay;
        // Doubling from 1 reaches 16, and the next step of 32 is held at 30. The ceiling does not
        // apply to the first wait, which is 1 even when the ceiling is 0.5.
        QList<double> waits;
    } cases[] = {
        {30, {1, 2, 4, 8, 16, 30, 30}},
        {0.5, {1, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5}},
    };
    for (const auto& c : cases) {
        Recorder r;
        int attempts = 0;
        std::vector<std::exception_ptr> errors(7, std::make_exception_ptr(QuorbError::noAccess()));
        // Other kinds of error in the middle of the run must neither restart nor stretch the
        // doubling.
        errors[3] = std::make_exception_ptr(
            TransportError(QNetworkReply::TimeoutError, QStringLiteral("timed out")));
        errors[4] = std::make_exception_ptr(QuorbError::rejected("x", "y"));
        auto outcome =
            runAsync(withBackoff(c.maxDelay, r.sleep(), r.onRetry(), failing(errors, attempts)));
        ASSERT_TRUE(outcome.ok());
        EXPECT_EQ(r.waits, c.waits) << c.maxDelay;
        EXPECT_EQ(r.retried[3], "timed out");
    }
}

TEST(Backoff, CancelledDuringWaitEndsWithCancellation) {
    CancelToken cancel;
    int attempts = 0;
    int retries = 0;
    // Falls within the first wait, which lasts a second.
    QTimer::singleShot(30, [cancel] { cancel.cancel(); });
    auto outcome = runAsync(withBackoff(
        30, ContinuousClock::sleeper(), [&](std::exception_ptr) { ++retries; },
        failing({server(), server()}, attempts), cancel));
    EXPECT_TRUE(outcome.errorAs<Cancelled>().has_value());
    EXPECT_EQ(attempts, 1);
    // The retry callback comes before the wait, so it has been called although no second attempt
    // follows.
    EXPECT_EQ(retries, 1);
}

TEST(Backoff, CancelledDuringAttemptReportsItsErrorOnceThenStops) {
    CancelToken cancel;
    Recorder r;
    int attempts = 0;
    auto op = [&]() -> QCoro::Task<int> {
        ++attempts;
        cancel.cancel(); // the transfer is cut by the cancellation
        throw TransportError(QNetworkReply::OperationCanceledError,
                             QStringLiteral("Operation canceled"));
        // Not reached, but a `co_return` in the body is what makes this lambda a coroutine.
        co_return 0;
    };
    auto outcome = runAsync(withBackoff(30, r.sleep(), r.onRetry(), op, cancel));
    // The operation's own error goes to the retry callback, while the caller gets `Cancelled` and
    // no wait is started.
    EXPECT_TRUE(outcome.errorAs<Cancelled>().has_value());
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(r.retried, (std::vector<QString>{QStringLiteral("Operation canceled")}));
    EXPECT_TRUE(r.waits.isEmpty());
}
