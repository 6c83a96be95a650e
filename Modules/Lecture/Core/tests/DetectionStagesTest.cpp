/*
 * Checks the timing record of one detection: which moment the others are measured from, the
 * offsets in seconds, and the one-line summary for the log. The end of speech is the origin when
 * set, otherwise the earliest stage is, and unset stages are left out.
 */
#include "Questions/DetectionStages.h"
#include "LectureTimes.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>

using namespace quorb::lecture;

namespace {

TEST(DetectionStages, NothingSet) {
    const DetectionStages stages;
    EXPECT_EQ(stages.origin(), std::nullopt);
    EXPECT_TRUE(stages.relative().isEmpty());
    EXPECT_EQ(stages.summaryLine(), QString());
    // The end of speech is not among the six; it serves as the origin only.
    EXPECT_EQ(DetectionStages::order().size(), 6);
}

TEST(DetectionStages, SpeechEndAloneIsTheOriginButNoStage) {
    DetectionStages stages;
    stages.speechEnd = lectureAt(0);
    EXPECT_EQ(stages.origin(), lectureAt(0));
    EXPECT_TRUE(stages.relative().isEmpty());
    EXPECT_EQ(stages.summaryLine(), QString());
}

TEST(DetectionStages, RelativeToTheEndOfSpeech) {
    DetectionStages stages;
    stages.speechEnd = lectureAt(10);
    stages.volatileSeen = lectureAt(9.7);
    stages.final = lectureAt(10.8);
    stages.requestSent = lectureAt(10.812);
    // The map compares doubles exactly, so the offsets must not carry the binary error of a plain
    // 9.7 - 10.
    const QMap<QString, double> expected = {{QStringLiteral("volatileSeen"), -0.3},
                                            {QStringLiteral("final"), 0.8},
                                            {QStringLiteral("requestSent"), 0.812}};
    EXPECT_EQ(stages.relative(), expected);
    // The summary rounds to two decimals, 0.812 to +0.81, and writes the sign for positive offsets
    // too.
    EXPECT_EQ(stages.summaryLine(),
              QStringLiteral("volatileSeen=-0.30s final=+0.80s requestSent=+0.81s"));
}

TEST(DetectionStages, EarliestStageWithoutSpeechEndInStageOrder) {
    DetectionStages stages;
    stages.answerShown = lectureAt(3.5);
    stages.final = lectureAt(1);
    stages.volatileSeen = lectureAt(0);
    stages.firstToken = lectureAt(2.004);
    EXPECT_EQ(stages.origin(), lectureAt(0));
    EXPECT_EQ(stages.summaryLine(),
              QStringLiteral("volatileSeen=+0.00s final=+1.00s firstToken=+2.00s "
                             "answerShown=+3.50s"));
    // Earliest wins even when it is a later stage.
    DetectionStages odd;
    // The origin is -1, so final becomes 0 - (-1) = +1.00. It is still listed first, as the line
    // follows the stage order and not the times.
    odd.questionShown = lectureAt(-1);
    odd.final = lectureAt(0);
    EXPECT_EQ(odd.summaryLine(), QStringLiteral("final=+1.00s questionShown=+0.00s"));
}

TEST(DetectionStages, PointSeparatorInAnyLocale) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale() call may overwrite the text the pointer refers to.
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // may be missing; Qt's default is set regardless
    DetectionStages stages;
    stages.volatileSeen = lectureAt(0);
    stages.final = lectureAt(1.25);
    const QString line = stages.summaryLine();
    // Both locales hold for the whole process, so they are put back before the check, whatever its
    // result.
    std::setlocale(LC_NUMERIC, saved.c_str());
    QLocale::setDefault(before);
    EXPECT_EQ(line, QStringLiteral("volatileSeen=+0.00s final=+1.25s"));
}

} // namespace
