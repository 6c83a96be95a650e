/*
 * Feeds known durations to a recorder and checks the count, the percentiles and the one-line
 * description it gives for a key. Samples are filed under "answer" by `withSamples`, so any other
 * key stands for one without data and gives a count of 0 and no value elsewhere. Results are
 * recorded samples, not averages between two of them.
 */
#include "Questions/LatencyRecorder.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <limits>

using namespace quorb::lecture;

namespace {

LatencyRecorder withSamples(std::initializer_list<double> samples) {
    LatencyRecorder recorder;
    for (double s : samples)
        recorder.record(QStringLiteral("answer"), s);
    return recorder;
}

TEST(LatencyRecorder, UnknownKey) {
    const LatencyRecorder recorder = withSamples({1});
    EXPECT_EQ(recorder.count(QStringLiteral("question")), 0);
    EXPECT_EQ(recorder.percentile(QStringLiteral("question"), 90), std::nullopt);
    EXPECT_EQ(recorder.median(QStringLiteral("question")), std::nullopt);
    EXPECT_EQ(recorder.describe(QStringLiteral("question")), std::nullopt);
}

TEST(LatencyRecorder, Percentiles) {
    const QString key = QStringLiteral("answer");
    struct Case {
        const char* name;
        LatencyRecorder recorder;
        double median;
        double p90;
        QString line;
    };
    // The expected values fit a rank of p / 100 * (n - 1), rounded half up, in the sorted samples.
    // For two samples the median's rank is 0.5, which becomes 1 and picks 3; for ten, 4.5 becomes
    // 5 and picks 6, while p90 has rank 8.1, so 8, and picks 9.
    const Case cases[] = {
        {"one", withSamples({1.234}), 1.234, 1.234, QStringLiteral("1.2 s median, 1.2 s p90, n=1")},
        {"three", withSamples({1, 2, 3}), 2, 3, QStringLiteral("2.0 s median, 3.0 s p90, n=3")},
        {"two, half rounds up", withSamples({1, 3}), 3, 3,
         QStringLiteral("3.0 s median, 3.0 s p90, n=2")},
        {"ten", withSamples({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 6, 9,
         QStringLiteral("6.0 s median, 9.0 s p90, n=10")},
        {"out of order", withSamples({3, 1, 2}), 2, 3,
         QStringLiteral("2.0 s median, 3.0 s p90, n=3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.recorder.median(key), c.median);
        EXPECT_EQ(c.recorder.percentile(key, 90), c.p90);
        EXPECT_EQ(c.recorder.describe(key), c.line);
    }
    EXPECT_EQ(withSamples({3, 1, 2}).count(key), 3);
}

TEST(LatencyRecorder, PercentagesOutsideTheRange) {
    const QString key = QStringLiteral("answer");
    const LatencyRecorder recorder = withSamples({5, 1, 9});
    EXPECT_EQ(recorder.percentile(key, -20), 1.0);
    EXPECT_EQ(recorder.percentile(key, 0), 1.0);
    EXPECT_EQ(recorder.percentile(key, 100), 9.0);
    EXPECT_EQ(recorder.percentile(key, 250), 9.0);
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(recorder.percentile(key, inf), 9.0);
    EXPECT_EQ(recorder.percentile(key, -inf), 1.0);
    // With one sample the highest rank is 0, and infinity times 0 is NaN, so the percentage has to
    // be limited to 0..100 before it is multiplied.
    EXPECT_EQ(withSamples({4}).percentile(key, inf), 4.0);
    // NaN compares with nothing and so has no nearest end of the range: no value comes back.
    EXPECT_EQ(recorder.percentile(key, std::numeric_limits<double>::quiet_NaN()), std::nullopt);
}

TEST(LatencyRecorder, PointSeparatorInAnyLocale) {
    const QLocale before;
    // French writes a decimal comma, so formatting by the default locale would give "1,8". The
    // default belongs to the whole process and is put back before the check.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    const std::optional<QString> line =
        withSamples({0.25, 1.75}).describe(QStringLiteral("answer"));
    QLocale::setDefault(before);
    EXPECT_EQ(line, QStringLiteral("1.8 s median, 1.8 s p90, n=2"));
}

} // namespace
