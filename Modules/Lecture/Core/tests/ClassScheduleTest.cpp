/*
 * Checks the weekly slots of a class and the scheduler that finds the class in session at a given
 * instant. A slot is a set of weekdays, counted from 1 for Sunday, with a start and an end in
 * minutes of the day. The scheduler turns the instant into a weekday and minute in the given zone,
 * asks the slots, and returns a match, from which occurrenceKey makes a text that stands for that
 * slot on that day.
 */
#include "Classes/ClassScheduler.h"

#include "DecodeError.h"

#include <gtest/gtest.h>

using namespace quorb::lecture;

namespace {

const QTimeZone berlin("Europe/Berlin");

// 2026-12-14 is a Monday.
QDateTime monday(int hour, int minute, int daysLater = 0) {
    return QDateTime(QDate(2026, 12, 14).addDays(daysLater), QTime(hour, minute), berlin);
}

// Ids are random, so two classes of the same name can still be told apart by the match.
LectureClass classWith(const char* name, QList<ClassSlot> schedule) {
    ClassSettings settings;
    settings.schedule = std::move(schedule);
    return LectureClass{QUuid::createUuid(), QString::fromLatin1(name), QDateTime(), settings};
}

ClassSlot slot(std::set<int> days, int start, int end) {
    return ClassSlot(QUuid::createUuid(), std::move(days), start, end, false);
}

} // namespace

TEST(ClassSlotTest, InitializerClamps) {
    struct Case {
        int start, end, clampedStart, clampedEnd;
    };
    // The start is held within 0 to 1439 first, then the end within start + 1 to 1440. So {2000,
    // 3} becomes 1439 to 1440 and {600, 540} becomes 600 to 601: a slot is at least one minute
    // long when built.
    for (const Case c : {Case{-5, 0, 0, 1}, Case{2000, 3, 1439, 1440}, Case{600, 540, 600, 601},
                         Case{0, 5000, 0, 1440}, Case{540, 630, 540, 630}}) {
        const ClassSlot s = slot({2}, c.start, c.end);
        EXPECT_EQ(s.start, c.clampedStart);
        EXPECT_EQ(s.end, c.clampedEnd);
    }
}

TEST(ClassSlotTest, ContainsAndTexts) {
    const ClassSlot s = slot({2, 4}, 540, 630);
    EXPECT_TRUE(s.contains(2, 540));
    // The end is exclusive: minute 629 is still inside and 630 is not.
    EXPECT_TRUE(s.contains(4, 629));
    EXPECT_FALSE(s.contains(2, 630));
    EXPECT_FALSE(s.contains(3, 600));
    EXPECT_FALSE(slot({}, 0, 1440).contains(2, 600));
    EXPECT_EQ(s.summary(), QStringLiteral("Mon Wed 09:00\u201310:30"));
    // Sunday has the number 1 but is written last, since the text follows a week that starts on
    // Monday.
    EXPECT_EQ(slot({1, 7}, 540, 630).summary(), QStringLiteral("Sat Sun 09:00\u201310:30"));
    EXPECT_EQ(slot({}, 540, 630).summary(), QStringLiteral("No days 09:00\u201310:30"));
    // A weekday outside 1 to 7 is kept in the set, yet it matches no day and is not named in the
    // text.
    const ClassSlot eight = slot({8}, 540, 630);
    EXPECT_EQ(eight.weekdays, std::set<int>{8});
    for (int weekday = 1; weekday <= 7; ++weekday)
        EXPECT_FALSE(eight.contains(weekday, 600));
    EXPECT_TRUE(eight.summary().startsWith(QStringLiteral("No days")));
    EXPECT_EQ(ClassSlot::clock(0), QStringLiteral("00:00"));
    EXPECT_EQ(ClassSlot::clock(65), QStringLiteral("01:05"));
    EXPECT_EQ(ClassSlot::clock(1439), QStringLiteral("23:59"));
    // The end of a slot that runs to midnight reads 24:00, distinct from a start at 00:00.
    EXPECT_EQ(ClassSlot::clock(1440), QStringLiteral("24:00"));
}

TEST(ClassSlotTest, JsonKeepsStoredNumbers) {
    ClassSlot stored = slot({6, 2}, 600, 660);
    // Setting the field directly gets past the constructor's limits. Reading must return the 500
    // as stored and not lift it to 601.
    stored.end = 500; // never in session, but kept
    const auto read = ClassSlot::fromJson(stored.toJson());
    EXPECT_EQ(read, stored);
    QJsonObject fractional = stored.toJson();
    // Minutes are whole numbers, and a fraction is refused, not rounded.
    fractional.insert(QStringLiteral("start"), 9.5);
    EXPECT_THROW(ClassSlot::fromJson(fractional), quorb::DecodeError);
    QJsonObject missing = stored.toJson();
    missing.remove(QStringLiteral("autoListen"));
    EXPECT_THROW(ClassSlot::fromJson(missing), quorb::DecodeError);
}

TEST(ClassSchedulerTest, WeekdaysStartOnSunday) {
    // Qt counts Monday as 1 and Sunday as 7, so the scheduler has to shift the number: Monday
    // becomes 2 and Sunday wraps to 1.
    EXPECT_EQ(ClassScheduler::weekday(QDate(2026, 12, 13)), 1); // Sunday
    EXPECT_EQ(ClassScheduler::weekday(QDate(2026, 12, 14)), 2); // Monday
    EXPECT_EQ(ClassScheduler::weekday(QDate(2026, 12, 19)), 7); // Saturday
    const LectureClass sunday = classWith("Sunday school", {slot({1}, 600, 660)});
    EXPECT_TRUE(ClassScheduler::active(monday(10, 30, -1), {sunday}, berlin));
    EXPECT_FALSE(ClassScheduler::active(monday(10, 30), {sunday}, berlin));
}

TEST(ClassSchedulerTest, ActivePicksTheLatestStart) {
    EXPECT_FALSE(ClassScheduler::active(monday(10, 15), {}, berlin));
    EXPECT_FALSE(ClassScheduler::active(monday(10, 15), {classWith("Empty", {})}, berlin));

    // At 10:15 both classes are in session, A since 09:00 and B since 10:00. B must win in either
    // list order.
    const LectureClass a = classWith("A", {slot({2}, 540, 660)});
    const LectureClass b = classWith("B", {slot({2}, 600, 650)});
    for (const QList<LectureClass>& order : {QList{a, b}, QList{b, a}}) {
        const auto match = ClassScheduler::active(monday(10, 15), order, berlin);
        ASSERT_TRUE(match);
        EXPECT_EQ(match->classID, b.id);
        EXPECT_EQ(match->slot, b.settings.schedule[0]);
    }
    // Equal starts: the first found stays.
    const LectureClass sameStart = classWith("A", {slot({2}, 600, 720)});
    EXPECT_EQ(ClassScheduler::active(monday(10, 15), {sameStart, b}, berlin)->classID,
              sameStart.id);
    // The instant is read on the given berlin's wall clock.
    EXPECT_EQ(ClassScheduler::active(monday(10, 15).toUTC(), {b}, berlin)->classID, b.id);
}

TEST(ClassSchedulerTest, EachDayStandsAlone) {
    const LectureClass late = classWith("Late", {slot({2}, 1380, 1440)});
    EXPECT_TRUE(ClassScheduler::active(monday(23, 59), {late}, berlin));
    // Midnight belongs to the next day alone: Monday's slot up to 1440 is over, and a Tuesday slot
    // from 0 has begun.
    EXPECT_FALSE(ClassScheduler::active(monday(0, 0, 1), {late}, berlin));
    const LectureClass early = classWith("Early", {slot({3}, 0, 60)});
    EXPECT_TRUE(ClassScheduler::active(monday(0, 0, 1), {early}, berlin));
}

TEST(ClassSchedulerTest, OccurrenceKeyPerCalendarDay) {
    const LectureClass lectureClass = classWith("A", {slot({2}, 540, 660)});
    const auto match = ClassScheduler::active(monday(9, 0), {lectureClass}, berlin);
    ASSERT_TRUE(match);
    const QString key = ClassScheduler::occurrenceKey(*match, monday(9, 0), berlin);
    // Any minute of the same day gives the same key, so a whole session has one key, and next
    // week's has another.
    EXPECT_EQ(key, ClassScheduler::occurrenceKey(*match, monday(9, 45), berlin));
    EXPECT_NE(key, ClassScheduler::occurrenceKey(*match, monday(9, 0, 7), berlin));
    EXPECT_EQ(key, lectureClass.id.toString(QUuid::WithoutBraces).toUpper() + "|" +
                       match->slot.id.toString(QUuid::WithoutBraces).toUpper() + "|2026-12-14");
    // Eleven days earlier is 3 December, written without a leading zero. It is a Thursday, so the
    // key takes the date it is given and does not check it against the slot's weekdays.
    EXPECT_TRUE(ClassScheduler::occurrenceKey(*match, monday(9, 0, -11), berlin)
                    .endsWith(QStringLiteral("|2026-12-3")));
}
