/*
 * Drives the throttle with explicit times, so no test has to wait. Offers either go out at once or
 * gather in one pending batch, which is released by a later offer, by the report that the running
 * request finished, or by a flush. A running request blocks sending; after it, the minimum
 * interval since the last send applies unless the batch contains a question.
 */
#include "Questions/RequestThrottle.h"
#include "LectureTimes.h"
#include "Questions/LectureDate.h"

#include <gtest/gtest.h>

using namespace quorb::lecture;
using Decision = RequestThrottle::Decision;
using Batch = RequestThrottle::Batch;

namespace {

TEST(RequestThrottle, FirstOfferGoesOutAlone) {
    RequestThrottle throttle(8);
    EXPECT_EQ(throttle.secondsUntilDue(lectureAt(0)), std::nullopt);
    EXPECT_EQ(throttle.offer(QStringLiteral("the cell wall"), 4, lectureAt(0)),
              Decision::send(Batch{QStringLiteral("the cell wall"), {4}, lectureAt(0)}));
    EXPECT_TRUE(throttle.isInFlight());
    EXPECT_FALSE(throttle.hasPending());
    // The offer left nothing waiting and its request is still running, so there is no due time to
    // report.
    EXPECT_EQ(throttle.secondsUntilDue(lectureAt(1)), std::nullopt);
}

TEST(RequestThrottle, MinimumIntervalHoldsThenFlushes) {
    RequestThrottle throttle(8);
    ASSERT_TRUE(throttle.offer(QStringLiteral("one"), 0, lectureAt(0)).isSend());
    // Finishing frees the throttle but sends nothing, since no text is waiting.
    EXPECT_EQ(throttle.finished(lectureAt(2)), Decision::hold());
    EXPECT_FALSE(throttle.isInFlight());

    EXPECT_EQ(throttle.offer(QStringLiteral("plants need light"), 1, lectureAt(3)),
              Decision::hold());
    // The interval runs from the send at 0 s, not from the finish at 2 s or the offer at 3 s: 0 +
    // 8 - 3 = 5.
    EXPECT_EQ(throttle.secondsUntilDue(lectureAt(3)), 5.0);
    EXPECT_EQ(throttle.flushIfDue(lectureAt(7.9)), Decision::hold());
    EXPECT_EQ(throttle.secondsUntilDue(lectureAt(20)), 0.0);
    // The batch keeps the time of its offer, 3 s, and not the time of the flush.
    EXPECT_EQ(throttle.flushIfDue(lectureAt(8)),
              Decision::send(Batch{QStringLiteral("plants need light"), {1}, lectureAt(3)}));
    // Nothing waits, or something is in flight: nothing to flush.
    EXPECT_EQ(throttle.flushIfDue(lectureAt(30)), Decision::hold());
}

TEST(RequestThrottle, QuestionsSkipTheIntervalButNotTheFlight) {
    RequestThrottle throttle(8);
    ASSERT_TRUE(throttle.offer(QStringLiteral("one"), 0, lectureAt(0)).isSend());
    // Even a question has to wait while a request runs. It leaves with the finish at 1 s, long
    // before the 8 s are over.
    EXPECT_EQ(throttle.offer(QStringLiteral("why is the sky blue"), 1, lectureAt(0.5)),
              Decision::hold());
    EXPECT_EQ(throttle.finished(lectureAt(1)),
              Decision::send(Batch{QStringLiteral("why is the sky blue"), {1}, lectureAt(0.5)}));
    ASSERT_EQ(throttle.finished(lectureAt(1.5)), Decision::hold());
    // Urgency, once set, carries the whole batch.
    EXPECT_EQ(throttle.offer(QStringLiteral("plain words"), 2, lectureAt(2)), Decision::hold());
    // Only 1.5 s have passed since the send at 1 s, yet the question releases the plain words held
    // before it. The batch joins both texts and ids and takes the time of the newest offer.
    EXPECT_EQ(
        throttle.offer(QStringLiteral("explain it"), 3, lectureAt(2.5)),
        Decision::send(Batch{QStringLiteral("plain words explain it"), {2, 3}, lectureAt(2.5)}));
}

TEST(RequestThrottle, OffersDuringAFlightGoOutAsOneBatch) {
    RequestThrottle throttle(8);
    ASSERT_TRUE(throttle.offer(QStringLiteral("start"), 0, lectureAt(0)).isSend());
    EXPECT_EQ(throttle.offer(QStringLiteral("a"), 1, lectureAt(1)), Decision::hold());
    // An empty offer still joins the batch: its id is kept, and its empty text leaves two spaces
    // between "a" and "b" in the result.
    EXPECT_EQ(throttle.offer(QString(), 2, lectureAt(2)), Decision::hold());
    EXPECT_EQ(throttle.offer(QStringLiteral("b"), 3, lectureAt(3)), Decision::hold());
    EXPECT_TRUE(throttle.hasPending());
    // Text is waiting, but a running request has no known end, so no due time can be given.
    EXPECT_EQ(throttle.secondsUntilDue(lectureAt(3)), std::nullopt);
    EXPECT_EQ(throttle.finished(lectureAt(9)),
              Decision::send(Batch{QStringLiteral("a  b"), {1, 2, 3}, lectureAt(3)}));
}

TEST(RequestThrottle, FinishedBeforeTheIntervalWaits) {
    RequestThrottle throttle(8);
    ASSERT_TRUE(throttle.offer(QStringLiteral("start"), 0, lectureAt(0)).isSend());
    EXPECT_EQ(throttle.offer(QStringLiteral("a"), 1, lectureAt(1)), Decision::hold());
    // The request is done after 4 s, but the 8 s interval is not, so the batch stays pending with
    // 4 s to go.
    EXPECT_EQ(throttle.finished(lectureAt(4)), Decision::hold());
    EXPECT_TRUE(throttle.hasPending());
    EXPECT_EQ(throttle.secondsUntilDue(lectureAt(4)), 4.0);
    // A stray report with nothing in flight only applies the rule.
    EXPECT_EQ(throttle.finished(lectureAt(5)), Decision::hold());
    EXPECT_EQ(throttle.finished(lectureAt(8)),
              Decision::send(Batch{QStringLiteral("a"), {1}, lectureAt(1)}));
}

TEST(RequestThrottle, ResetSendsTheNextOfferAtOnce) {
    RequestThrottle throttle(8);
    ASSERT_TRUE(throttle.offer(QStringLiteral("start"), 0, lectureAt(0)).isSend());
    EXPECT_EQ(throttle.offer(QStringLiteral("a"), 1, lectureAt(1)), Decision::hold());
    // Reset drops the waiting "a", the running request and the memory of the last send. Without
    // the last, "b" at 2 s would be held until 8 s.
    throttle.reset();
    EXPECT_FALSE(throttle.isInFlight());
    EXPECT_FALSE(throttle.hasPending());
    EXPECT_EQ(throttle.offer(QStringLiteral("b"), 7, lectureAt(2)),
              Decision::send(Batch{QStringLiteral("b"), {7}, lectureAt(2)}));
    EXPECT_EQ(throttle.minInterval, 8.0);
}

TEST(RequestThrottle, SecondsUntilDueBeforeTheFirstSendAndNeverNegative) {
    RequestThrottle throttle(8);
    ASSERT_TRUE(throttle.offer(QStringLiteral("start"), 0, lectureAt(0)).isSend());
    ASSERT_EQ(throttle.finished(lectureAt(0)), Decision::hold());
    ASSERT_EQ(throttle.offer(QStringLiteral("a"), 1, lectureAt(1)), Decision::hold());
    EXPECT_EQ(throttle.secondsUntilDue(lectureAt(100)), 0.0);
    // A send dated after `now` waits no longer than the interval from that send.
    EXPECT_EQ(throttle.secondsUntilDue(lectureAt(-2)), 10.0);
    // A moment that cannot be told: nothing to wait for, and no send.
    EXPECT_EQ(throttle.secondsUntilDue(QDateTime()), 0.0);
    // A wait of 0.0 is thus no promise of a send: with an invalid time the flush still holds the
    // batch.
    EXPECT_EQ(throttle.flushIfDue(QDateTime()), Decision::hold());
}

} // namespace
