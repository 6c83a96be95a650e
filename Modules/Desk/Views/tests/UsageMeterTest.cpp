#include "UsageMeter.h"
#include "AsyncTest.h"
#include "LiveSession.h"
#include "ManualSleep.h"
#include "MockSession.h"
#include "ServiceStandIn.h"
#include "StandInSession.h"
#include "TestHome.h"

#include <QDateTime>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>

using namespace quorb;
using namespace quorb::desk;
using quorb::test::ManualSleep;
using quorb::test::spinUntil;

namespace {

DeskUsage reading(double used) {
    return DeskUsage{used, 0, std::nullopt, false};
}

} // namespace

TEST(UsageMeterTest, PercentBarAndColourFollowTheReading) {
    struct Case {
        std::optional<DeskUsage> usage;
        const char* text;
        double fraction;
        bool accent;
    };
    // The text is rounded to whole percents, but the bar and the warning use the raw value: 89.6
    // shows 90% without warning, while exactly 90 warns. The bar is used / 100 held between 0 and
    // 1, so 120 fills it and -5 leaves it empty. 1e300 is too large to show as text, yet still
    // fills the bar and warns.
    const Case cases[] = {
        {std::nullopt, "–", 0, false},
        {reading(37), "37%", 0.37, false},
        {reading(89.6), "90%", 0.896, false}, // the colour follows the unrounded value
        {reading(89.5), "90%", 0.895, false},
        {reading(90), "90%", 0.9, true},
        {reading(0.4), "0%", 0.004, false},
        {reading(-0.5), "-1%", 0, false}, // halves away from zero
        {reading(120), "120%", 1, true},
        {reading(-5), "-5%", 0, false},
        {reading(NAN), "–", 0, false},
        {reading(1e300), "–", 1, true},
    };
    for (const Case& c : cases) {
        const QString what = c.usage ? QString::number(c.usage->used) : QStringLiteral("none");
        EXPECT_EQ(UsageMeter::percentText(c.usage), QString::fromUtf8(c.text))
            << what.toStdString();
        // Fractions such as 0.896 have no exact binary form, hence a tolerance instead of
        // equality.
        EXPECT_NEAR(UsageMeter::fraction(c.usage), c.fraction, 1e-9) << what.toStdString();
        EXPECT_EQ(UsageMeter::warns(c.usage), c.accent) << what.toStdString();
    }
}

TEST(UsageMeterTest, CaptionNamesTheResetAndHowOldAStaleReadingIs) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QTimeZone utc = QTimeZone::utc();
    // Thursday 2026-01-01 15:07 UTC.
    const double resets =
        double(QDateTime(QDate(2026, 1, 1), QTime(15, 7), utc).toSecsSinceEpoch());
    const double now = resets - 86400;
    const QString reset = QStringLiteral("Resets Thu 3:07 PM");

    struct Case {
        bool stale;
        std::optional<double> at;
        QString caption;
    };
    // An age appears only when the reading is stale and has a time. Minutes are rounded down but
    // never below 1: 150 s gives 2, while 30 s and a time 300 s ahead both give 1.
    const Case cases[] = {
        {false, now - 600, reset},
        {true, std::nullopt, reset},
        {true, now - 30, reset + QStringLiteral(", updated 1 min ago")},
        {true, now - 150, reset + QStringLiteral(", updated 2 min ago")},
        {true, now - 7200, reset + QStringLiteral(", updated 120 min ago")},
        {true, now + 300, reset + QStringLiteral(", updated 1 min ago")}, // in the future
    };
    for (const Case& c : cases)
        EXPECT_EQ(UsageMeter::caption(DeskUsage{50, resets, c.at, c.stale}, now, english, utc),
                  c.caption);

    // A 24-hour locale gives no AM/PM marker.
    const QString german = UsageMeter::caption(DeskUsage{50, resets, std::nullopt, false}, now,
                                               QLocale(QLocale::German, QLocale::Germany), utc);
    EXPECT_TRUE(german.startsWith(QStringLiteral("Resets Do"))) << german.toStdString();
    EXPECT_TRUE(german.endsWith(QStringLiteral("15:07"))) << german.toStdString();

    // A reset time of any size names the nearest day shown, never a wrapped one.
    const double last =
        double(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), utc).toSecsSinceEpoch());
    // Both values lie past the year 9999, so the day shown is the last one of that year. The age
    // is about 1e300 s, and its minutes stop at the largest signed 64-bit number instead of
    // overflowing.
    for (const double huge : {1e300, 1e16})
        EXPECT_EQ(UsageMeter::caption(DeskUsage{50, huge, now - 1e300, true}, now, english, utc),
                  UsageMeter::caption(DeskUsage{50, last, std::nullopt, false}, now, english, utc) +
                      QStringLiteral(", updated 9223372036854775807 min ago"));
}

TEST(UsageMeterTest, ReadsWhenShownAndEvery180SecondsUntilHidden) {
    MockSession session({QStringLiteral("desk")});
    ManualSleep sleep;
    UsageMeter meter(session, Theme::standard(), sleep.fn());
    EXPECT_EQ(meter.percentLabel(), QStringLiteral("–"));
    EXPECT_EQ(meter.captionLabel(), QStringLiteral("No reading yet"));
    EXPECT_EQ(meter.fillColor(), Theme::standard().ink);

    meter.show();
    // The meter sleeps after a reading, so one waiter means that the first reading has reached the
    // labels.
    ASSERT_TRUE(spinUntil([&] { return sleep.waiting == 1; }));
    EXPECT_EQ(meter.percentLabel(), QStringLiteral("37%"));
    EXPECT_TRUE(meter.captionLabel().startsWith(QStringLiteral("Resets ")));
    EXPECT_FALSE(meter.captionLabel().contains(QStringLiteral("updated")));
    EXPECT_EQ(sleep.waits, QList<double>{180});

    sleep.release();
    // Two waits prove that a second round ran, and one waiter that its sleep is still pending when
    // the meter is hidden.
    ASSERT_TRUE(spinUntil([&] { return sleep.waits.size() == 2 && sleep.waiting == 1; }));
    meter.hide();
    // Hiding must end the pending sleep without a release(), and the unchanged count of waits
    // shows that no new round began.
    ASSERT_TRUE(spinUntil([&] { return sleep.waiting == 0; }));
    EXPECT_EQ(sleep.waits.size(), 2);
    EXPECT_EQ(meter.percentLabel(), QStringLiteral("37%"));
}

TEST(UsageMeterTest, ReadsTheServiceAndKeepsTheLastReadingWhenAReadingFails) {
    quorb::test::TestHome::reset();
    standin::ServiceStandIn standIn;
    ASSERT_TRUE(standIn.start()) << standIn.errorString().toStdString();
    const std::unique_ptr<LiveSession> session = standin::signedInSession(
        standIn, QStringLiteral("ada"), quorb::test::TestHome::tokenFile());

    const QString path = QStringLiteral("desk/api/usage");
    // Times are in seconds since the epoch. An age of 150 s shows as 2 minutes until it reaches
    // 180 s, which leaves the test some 30 s to run.
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000;
    standIn.script("GET", path,
                   standin::Reply::json(QJsonObject{{"used_percentage", 95.2},
                                                    {"resets_at", now + 3600},
                                                    {"at", now - 150},
                                                    {"stale", true}}));
    ManualSleep sleep;
    UsageMeter meter(*session, Theme::standard(), sleep.fn());
    meter.show();
    ASSERT_TRUE(spinUntil([&] { return sleep.waiting == 1; }));
    EXPECT_EQ(meter.percentLabel(), QStringLiteral("95%"));
    EXPECT_EQ(meter.fillColor(), Theme::standard().accent);
    EXPECT_TRUE(meter.captionLabel().endsWith(QStringLiteral(", updated 2 min ago")))
        << meter.captionLabel().toStdString();

    // One reply fails by its status, the other is valid JSON whose percentage is a text instead of
    // a number. Both must leave the 95% reading in place.
    for (const standin::Reply& reply :
         {standin::Reply::error(503, QStringLiteral("busy"), QStringLiteral("Busy.")),
          standin::Reply::json(QJsonObject{{"used_percentage", "12"}, {"resets_at", now}})}) {
        standIn.script("GET", path, reply);
        // Counted before release(), since a count taken afterwards could already include the new
        // request and the wait would never see it grow.
        const int before = int(standIn.requests(path).size());
        sleep.release();
        ASSERT_TRUE(spinUntil(
            [&] { return standIn.requests(path).size() > before && sleep.waiting == 1; }));
        EXPECT_EQ(meter.percentLabel(), QStringLiteral("95%"));
        EXPECT_TRUE(meter.captionLabel().endsWith(QStringLiteral("min ago")));
    }
}
