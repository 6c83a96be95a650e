/*
 * Checks the buffer of finished transcript segments and the word-count gate for queries. Segments
 * enter through appendFinal, which gives them consecutive indices, and those indices are how later
 * calls relabel, select or exclude them. The text methods put the speaker's label before each line
 * and, where a limit is given, keep the newest characters. The gate keeps no state and works on a
 * plain string.
 */
#include "TranscriptBuffer.h"
#include "SegmentGate.h"

#include <gtest/gtest.h>

using namespace quorb::lecture;

namespace {

// A fixed instant in UTC keeps segment ages exact and independent of the clock and the local time
// zone.
const QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

SpeakerLabel speaker(const char* name, double confidence = 1, bool settled = true) {
    return {QString::fromUtf8(name), std::nullopt, std::nullopt, confidence, settled};
}

// Five segments "s0" .. "s4" by "A", one second apart.
TranscriptBuffer fiveSegments() {
    TranscriptBuffer buffer;
    for (int i = 0; i < 5; ++i)
        buffer.appendFinal(QStringLiteral("s%1").arg(i), start.addSecs(i), i, i + 1, speaker("A"));
    return buffer;
}

} // namespace

TEST(TranscriptBufferTest, AppendTrimsRefusesBlanksAndClampsTheEnd) {
    TranscriptBuffer buffer;
    EXPECT_EQ(buffer.totalCharacters(), 0);
    // Blank text is refused without using up an index, which is why the next append returns 0.
    EXPECT_EQ(buffer.appendFinal(QStringLiteral(" \n\t \n"), start, 0, 1, speaker("A")),
              std::nullopt);
    EXPECT_TRUE(buffer.segments().isEmpty());
    // The end of 3 lies before the start of 5 and is raised to 5, so no segment has a negative
    // length.
    EXPECT_EQ(buffer.appendFinal(QStringLiteral("  hello \n"), start, 5, 3, speaker("A")), 0);
    EXPECT_EQ(buffer.appendFinal(QStringLiteral("again"), start, 7, 7, speaker("A")), 1);
    const Segment& first = buffer.segments()[0];
    EXPECT_EQ(first.text, QStringLiteral("hello"));
    EXPECT_EQ(first.audioStart, 5);
    EXPECT_EQ(first.audioEnd, 5);
    EXPECT_EQ(buffer.segments()[1].audioEnd, 7);
    EXPECT_EQ(buffer.segments()[1].index, 1);
}

TEST(TranscriptBufferTest, LabelledLinesMarkLowConfidence) {
    TranscriptBuffer buffer;
    // The mark depends on confidence below 0.6: 0.59 gets it, 0.6 does not.
    buffer.appendFinal(QStringLiteral("unsure"), start, 0, 1, speaker("Ada", 0.59));
    buffer.appendFinal(QStringLiteral("sure"), start, 1, 2, speaker("Bo", 0.6));
    EXPECT_EQ(buffer.text(0), QStringLiteral("Ada (?): unsure\nBo: sure"));
    // The new label has confidence 1, so the mark goes too. Indices 2 and -1 lie outside the two
    // segments and change nothing.
    buffer.setSpeaker(speaker("Cy"), 0);
    buffer.setSpeaker(speaker("Nobody"), 2);
    buffer.setSpeaker(speaker("Nobody"), -1);
    EXPECT_EQ(buffer.fullText(1000), QStringLiteral("Cy: unsure\nBo: sure"));
}

TEST(TranscriptBufferTest, ContextKeepsRecentNewestCharacters) {
    const TranscriptBuffer buffer = fiveSegments();
    // A window of 3 s before second 4 reaches back to second 1, so s0 drops out. With a limit of
    // 6, what remains is the line break and the five characters of "A: s4".
    const QDateTime now = start.addSecs(4);
    // s1 is exactly 3 s old and counts; s3 is excluded however recent.
    EXPECT_EQ(buffer.context(3, now, {3}, 1000), QStringLiteral("A: s1\nA: s2\nA: s4"));
    // The cut keeps the newest characters, inside a label if need be.
    EXPECT_EQ(buffer.context(3, now, {}, 6), QStringLiteral(": s3\nA: s4").right(6));
    EXPECT_EQ(buffer.context(3, now, {}, 0), QString());
    // A segment dated after now counts.
    EXPECT_EQ(buffer.context(0, start, {}, 100),
              QStringLiteral("A: s0\nA: s1\nA: s2\nA: s3\nA: s4"));
}

TEST(TranscriptBufferTest, ContextCountsUserPerceivedCharacters) {
    TranscriptBuffer buffer;
    // "e" + combining acute, and a flag made of two surrogate pairs: one character each.
    buffer.appendFinal(QStringLiteral("caf\u0065\u0301 \U0001F1EB\U0001F1F7"), start, 0, 1,
                       speaker("A"));
    // Ten UTF-16 units count as six characters: c, a, f, the accented e, the space and the flag.
    // The label is not counted. Cutting by units instead could part the accent from its letter or
    // split a surrogate pair.
    EXPECT_EQ(buffer.totalCharacters(), 6);
    EXPECT_EQ(buffer.context(10, start, {}, 3),
              QStringLiteral("\u0065\u0301 \U0001F1EB\U0001F1F7"));
    EXPECT_EQ(buffer.fullText(2), QStringLiteral(" \U0001F1EB\U0001F1F7"));
}

TEST(TranscriptBufferTest, LabelledTextAndTextFrom) {
    const TranscriptBuffer buffer = fiveSegments();
    // Lines follow the order asked for and repeat with it; 99 and -1 match no segment and are
    // skipped.
    EXPECT_EQ(buffer.labeledText({3, 1, 99, -1, 3}), QStringLiteral("A: s3\nA: s1\nA: s3"));
    EXPECT_EQ(buffer.labeledText({}), QString());
    // A negative start means from the beginning, and a start at or past the count of 5 gives an
    // empty string.
    EXPECT_EQ(buffer.text(-5), buffer.fullText(100000));
    EXPECT_EQ(buffer.text(3), QStringLiteral("A: s3\nA: s4"));
    EXPECT_EQ(buffer.text(5), QString());
    EXPECT_EQ(buffer.text(50), QString());
}

TEST(TranscriptBufferTest, UnsettledIndicesLookAtTheLastSegmentsOnly) {
    TranscriptBuffer buffer;
    for (int i = 0; i < 120; ++i)
        buffer.appendFinal(QStringLiteral("x"), start, i, i + 1, speaker("A", 1, i % 10 == 0));
    QList<int> expected;
    for (int i = 70; i < 120; ++i)
        if (i % 10 != 0)
            expected.append(i);
    // The 50 limits the segments looked at, not the results: of 70 to 119, the five multiples of
    // ten are settled, which leaves 45 indices.
    EXPECT_EQ(buffer.unsettledIndices(50), expected);
    EXPECT_EQ(buffer.unsettledIndices(0), QList<int>());
    EXPECT_EQ(buffer.unsettledIndices(-3), QList<int>());
}

TEST(SegmentGateTest, CountsWordsBetweenWhiteSpace) {
    // Three words miss the minimum of 4, as the trailing line break adds none. In the next check a
    // run of spaces parts words only once.
    EXPECT_FALSE(SegmentGate::shouldQuery(QStringLiteral("what is this\n"), 4));
    EXPECT_TRUE(SegmentGate::shouldQuery(QStringLiteral("what   is  this   thing"), 4));
    // No-break and ideographic spaces separate words too.
    EXPECT_TRUE(SegmentGate::shouldQuery(QStringLiteral("a\u00A0b\u3000c\u2028d"), 4));
    EXPECT_FALSE(SegmentGate::shouldQuery(QString(), 1));
    // An empty text has zero words, which meets a minimum of 0 but not of 1.
    EXPECT_TRUE(SegmentGate::shouldQuery(QString(), 0));
}
