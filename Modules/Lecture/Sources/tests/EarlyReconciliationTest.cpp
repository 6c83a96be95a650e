/*
 * Checks how a job sent early is brought together with the final line that follows, whichever of
 * the two is done first. After fired has noted the early id, the first to arrive is kept and
 * yields no action, and the second yields one and clears the state. An answered job leads to
 * markAnswered, the other outcomes tried to sendFast. A line that does not match, or a new firing,
 * drops what was kept.
 */
#include "EarlyReconciliation.h"

#include <gtest/gtest.h>

using namespace quorb::lecture;
using Kind = EarlyReconciliation::Action::Kind;

namespace {

// The segment number is the mark by which a test recognises this job when an action hands it back.
DetectionJob finalJob(int segment) {
    DetectionJob job;
    job.newest = QStringLiteral("Speaker: what is mitosis?");
    job.segmentIndices = {segment};
    job.ids = {QUuid::createUuid()};
    return job;
}

TEST(EarlyReconciliationTest, FinalLineWithoutMatchingEarlyJobIsAskedAsUsual) {
    EarlyReconciliation r;
    // Nothing has been fired yet, so even a line said to match has no early job to go with.
    EXPECT_EQ(r.finalLine(finalJob(0), true).kind, Kind::unmatched);
    const QUuid id = QUuid::createUuid();
    r.fired(id);
    const auto action = r.finalLine(finalJob(1), false);
    EXPECT_EQ(action.kind, Kind::unmatched);
    ASSERT_TRUE(action.job);
    EXPECT_EQ(action.job->segmentIndices, QList<int>{1});
    // The unmatched line forgets the early job; its later end changes nothing.
    EXPECT_FALSE(r.earlyJobID());
    EXPECT_EQ(r.jobFinished({id}, DetectionOutcome::failed).kind, Kind::none);
}

TEST(EarlyReconciliationTest, EarlyJobFinishingFirst) {
    for (const auto outcome :
         {DetectionOutcome::answered, DetectionOutcome::noQuestion, DetectionOutcome::duplicate,
          DetectionOutcome::superseded, DetectionOutcome::skippedStudent,
          DetectionOutcome::unreadable, DetectionOutcome::failed}) {
        EarlyReconciliation r;
        const QUuid id = QUuid::createUuid();
        r.fired(id);
        // With no line waiting, the end of the job only stores its outcome.
        EXPECT_EQ(r.jobFinished({id}, outcome).kind, Kind::none);
        EXPECT_EQ(r.earlyOutcome(), outcome);
        const auto action = r.finalLine(finalJob(3), true);
        EXPECT_EQ(action.kind,
                  outcome == DetectionOutcome::answered ? Kind::markAnswered : Kind::sendFast);
        EXPECT_FALSE(r.earlyJobID() || r.earlyOutcome() || r.deferredFinal());
    }
}

TEST(EarlyReconciliationTest, FinalLineHeldUntilTheEarlyJobEnds) {
    for (const auto outcome : {DetectionOutcome::answered, DetectionOutcome::failed}) {
        EarlyReconciliation r;
        const QUuid id = QUuid::createUuid();
        r.fired(id);
        // The job has no outcome yet, so the line is held and nothing is to be done.
        EXPECT_EQ(r.finalLine(finalJob(4), true).kind, Kind::none);
        ASSERT_TRUE(r.deferredFinal());
        // Another job's end is not the early job's.
        EXPECT_EQ(r.jobFinished({QUuid::createUuid()}, outcome).kind, Kind::none);
        // A merged job carries the early job's id among others.
        const auto action = r.jobFinished({QUuid::createUuid(), id}, outcome);
        EXPECT_EQ(action.kind,
                  outcome == DetectionOutcome::answered ? Kind::markAnswered : Kind::sendFast);
        ASSERT_TRUE(action.job);
        // The action carries the held line, segment 4, and not the job that has just ended.
        EXPECT_EQ(action.job->segmentIndices, QList<int>{4});
        EXPECT_FALSE(r.earlyJobID() || r.earlyOutcome() || r.deferredFinal());
    }
}

TEST(EarlyReconciliationTest, NewFiringForgetsTheEarlierUtterance) {
    EarlyReconciliation r;
    const QUuid first = QUuid::createUuid();
    r.fired(first);
    r.finalLine(finalJob(0), true);
    const QUuid second = QUuid::createUuid();
    r.fired(second);
    EXPECT_FALSE(r.deferredFinal());
    // The first id was replaced by the second, so its late end must neither release a line nor
    // count as the outcome of the second.
    EXPECT_EQ(r.jobFinished({first}, DetectionOutcome::answered).kind, Kind::none);
    EXPECT_EQ(r.earlyJobID(), second);
    EXPECT_FALSE(r.earlyOutcome());
}

} // namespace
