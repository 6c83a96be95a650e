/*
 * Checks how diarized speaker spans are kept in a timeline and how a stretch of audio is given a
 * speaker. Spans enter through apply, which sorts them, can withdraw earlier ones and moves the
 * processed mark forward. assign then reads the held spans for the cluster and its confidence, and
 * the processed mark for whether that answer is settled. Each test builds its own timeline, so
 * none depends on another.
 */
#include "Speakers/SpeakerTimeline.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace quorb::lecture;

namespace {

// Carries an embedding and a quality of 0.9, so a test can see that apply drops the first and
// keeps the second.
DiarizedSpan span(double start, double end, const char* cluster) {
    return {start, end, QString::fromLatin1(cluster), std::vector<float>{1, 0}, 0.9};
}

// Sends the spans through one apply with no replace point, so nothing is withdrawn and the result
// has passed the same sorting and filtering as a later update.
SpeakerTimeline timelineOf(std::vector<DiarizedSpan> spans, double processedUntil = 0) {
    SpeakerTimeline timeline;
    timeline.apply({std::move(spans), processedUntil, std::nullopt});
    return timeline;
}

} // namespace

TEST(SpeakerTimelineTest, ApplySortsStablyAndDropsEmbeddings) {
    // The span from 5 to 5 has no length and is left out; the other two swap places because 1
    // starts before 2.
    SpeakerTimeline timeline = timelineOf({span(2, 4, "0"), span(1, 3, "1"), span(5, 5, "2")}, 4);
    ASSERT_EQ(timeline.spans().size(), 2u);
    EXPECT_EQ(timeline.spans()[0].clusterID, QStringLiteral("1"));
    EXPECT_EQ(timeline.spans()[1].clusterID, QStringLiteral("0"));
    EXPECT_FALSE(timeline.spans()[0].embedding);
    EXPECT_EQ(timeline.spans()[0].quality, 0.9);
    EXPECT_EQ(timeline.processedUntil(), 4);

    // Equal starts: the spans held before come first, new ones in the update's order.
    timeline.apply({{span(2, 3, "a"), span(2, 6, "b")}, 1, std::nullopt});
    QStringList order;
    for (const DiarizedSpan& s : timeline.spans())
        order.append(s.clusterID);
    EXPECT_EQ(order, (QStringList{"1", "0", "a", "b"}));
    EXPECT_EQ(timeline.processedUntil(), 4); // a lower value never wins
    // NaN must not displace the mark of 4: once stored, it would make every later comparison with
    // it false.
    timeline.apply({{}, NAN, std::nullopt});
    EXPECT_EQ(timeline.processedUntil(), 4);
}

TEST(SpeakerTimelineTest, ReplaceFromWithdrawsAndCuts) {
    SpeakerTimeline timeline = timelineOf({span(0, 4, "0"), span(5, 8, "1")});
    // Replacing from 3 cuts the span 0 to 4 down to 0 to 3 and withdraws the one starting at 5.
    // The new span, which itself starts at 3, stays whole.
    timeline.apply({{span(3, 6, "2")}, 6, 3.0});
    ASSERT_EQ(timeline.spans().size(), 2u);
    EXPECT_EQ(timeline.spans()[0].end, 3);
    EXPECT_EQ(timeline.spans()[0].clusterID, QStringLiteral("0"));
    EXPECT_EQ(timeline.spans()[1].clusterID, QStringLiteral("2"));
}

TEST(SpeakerTimelineTest, AssignTable) {
    struct Case {
        const char* name;
        std::vector<DiarizedSpan> spans;
        double start, end;
        std::optional<QString> cluster;
        double confidence;
    };
    // Confidence reflects both a speaker's share of the speech and how much of the range is
    // covered. With two speakers, 2.8 of 4 seconds gives 0.7. A quarter covered by one speaker
    // gives 0.5, not 0.25. In the overlapping case cluster "1" has 4 of 6 spoken seconds, hence
    // 2/3, and the 6 seconds in a range of 2 do not lift it further. The equal halves yield "10",
    // which sorts before "2" as text although it is the larger number and speaks later.
    const Case cases[] = {
        {"empty", {}, 0, 2, std::nullopt, 0},
        {"inside one span", {span(0, 5, "3")}, 0, 2, QStringLiteral("3"), 1},
        {"a quarter covered", {span(0, 1, "3")}, 0, 4, QStringLiteral("3"), 0.5},
        {"two speakers", {span(0, 2.8, "1"), span(2.8, 4, "2")}, 0, 4, QStringLiteral("1"), 0.7},
        {"equal halves", {span(0, 1, "2"), span(1, 2, "10")}, 0, 2, QStringLiteral("10"), 0.5},
        {"touching only", {span(0, 2, "1")}, 2, 4, std::nullopt, 0},
        {"starts at the end", {span(4, 6, "1")}, 2, 4, std::nullopt, 0},
        {"zero length", {span(0, 5, "1")}, 2, 2, std::nullopt, 0},
        {"overlapping speech caps coverage",
         {span(0, 2, "1"), span(0, 2, "2"), span(0, 2, "1")},
         0,
         2,
         QStringLiteral("1"),
         2.0 / 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SpeakerAssignment result = timelineOf(c.spans).assign(c.start, c.end, 0.25);
        EXPECT_EQ(result.clusterID, c.cluster);
        EXPECT_NEAR(result.confidence, c.confidence, 1e-9);
    }
}

// A range is settled when its end is at most the processed mark plus the tolerance: 10.25 passes
// with 10 and 0.25, 10.26 does not. A new timeline has its mark at 0.
TEST(SpeakerTimelineTest, SettledWithinTheTolerance) {
    const SpeakerTimeline empty;
    EXPECT_TRUE(empty.assign(0, 0.25, 0.25).isSettled);
    EXPECT_FALSE(empty.assign(0, 0.26, 0.25).isSettled);
    const SpeakerTimeline timeline = timelineOf({span(0, 10, "0")}, 10);
    EXPECT_TRUE(timeline.assign(9, 10.25, 0.25).isSettled);
    EXPECT_FALSE(timeline.assign(9, 10.26, 0.25).isSettled);
    EXPECT_TRUE(timeline.assign(20, 20, 10).isSettled); // also without a cluster
}

TEST(DiarizedSpanTest, Duration) {
    EXPECT_EQ(span(1, 3.5, "0").duration(), 2.5);
    // A reversed span or a NaN start counts as 0, so neither a negative nor a NaN length comes
    // out.
    EXPECT_EQ(span(3, 1, "0").duration(), 0);
    EXPECT_EQ(span(NAN, 1, "0").duration(), 0);
}
