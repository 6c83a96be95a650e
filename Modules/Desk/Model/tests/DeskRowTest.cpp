/*
 * Covers how a transcript is laid out and worded: where separators and speaker groups fall, how
 * days and times are labelled, and what delivery marks and tool summaries say. Times are passed as
 * seconds since 1970 together with an explicit now and a DeskCalendar of time zone and locale, so
 * no result hangs on the machine's clock. Most expected clock texts are built with shortTime,
 * which leaves the tests to check the choice of time and the words around it.
 */
#include "DeskRow.h"
#include "MessageBuilder.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quorb::desk;
using quorb::test::M;

namespace {

// The zone is fixed and the locale can be swapped, so the same instant can be checked in English
// and German.
DeskCalendar rowsBerlin(const char* locale = "en_US") {
    return {QTimeZone("Europe/Berlin"), QLocale(QString::fromLatin1(locale))};
}

// Seconds since 1970 of a Berlin wall-clock time.
double rowsAt(int y, int mo, int d, int h, int mi, int s = 0) {
    // The zone is given explicitly, as the default would be the machine's own. In March 2026
    // before the 29th Berlin is one hour ahead of UTC, so 12:00 here is 11:00 UTC.
    return double(
        QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone("Europe/Berlin")).toSecsSinceEpoch());
}

DeskMessage rowsSaid(const QString& id, const QString& speaker, double at) {
    DeskMessage m = M(id).at(at).m;
    m.speaker = speaker;
    return m;
}

} // namespace

// The first row gets a separator with the day even though no pause comes before it, and a lone
// message both opens and closes its group.
TEST(DeskRows, EmptyAndSingle) {
    const DeskCalendar cal = rowsBerlin();
    const double now = rowsAt(2026, 3, 11, 12, 0);
    EXPECT_TRUE(deskRows({}, now, cal).isEmpty());
    const auto rows = deskRows({rowsSaid("a", "Claude", now - 60)}, now, cal);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].separator, QStringLiteral("Today ") + shortTime(now - 60, cal));
    EXPECT_TRUE(rows[0].first);
    EXPECT_TRUE(rows[0].last);
}

// The pause and group boundaries, one second either side, and midnight.
TEST(DeskRows, Boundaries) {
    const DeskCalendar cal = rowsBerlin();
    // Ten o'clock plus the longest gap of 901 s stays on the same day, so in the table below no
    // separator can come from a change of day.
    const double base = rowsAt(2026, 3, 11, 10, 0);
    const double now = rowsAt(2026, 3, 11, 23, 0);
    struct Case {
        const char* name;
        // Seconds from the first message to the second; a negative gap puts the second one earlier
        // in time although it comes later in the list.
        double gap;
        const char* secondSpeaker;
        bool separator;
        bool first;
    };
    // Two limits are at work. Up to 300 s the same speaker continues the group, and from 301 s a
    // new group starts. Up to 900 s there is no separator, and from 901 s there is one, which also
    // starts a group. So 900 s gives a new group without a separator. Another speaker starts a
    // group after any gap, and a step back in time does not count as a pause.
    const Case cases[] = {
        {"same speaker 300 s", 300, "Claude", false, false},
        {"same speaker 301 s", 301, "Claude", false, true},
        {"other speaker 10 s", 10, "Orvid", false, true},
        {"900 s", 900, "Claude", false, true},
        {"901 s", 901, "Claude", true, true},
        {"901 s other speaker", 901, "Orvid", true, true},
        {"earlier time, same speaker", -500, "Claude", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows =
            deskRows({rowsSaid("a", "Claude", base),
                      rowsSaid("b", QString::fromLatin1(c.secondSpeaker), base + c.gap)},
                     now, cal);
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[1].separator.has_value(), c.separator);
        if (c.separator) {
            // Both messages are on one day, so the separator carries the time alone, without the
            // "Today" that the first row has.
            EXPECT_EQ(*rows[1].separator, shortTime(base + c.gap, cal));
        }
        EXPECT_EQ(rows[1].first, c.first);
        // The flags must agree: a row closes its group exactly when the next row opens one.
        EXPECT_EQ(rows[0].last, c.first);
        EXPECT_TRUE(rows[1].last);
    }

    // A minute apart across midnight: a full separator with the day.
    const double beforeMidnight = rowsAt(2026, 3, 10, 23, 59, 30);
    // 23:59:30 plus 60 s is 00:00:30 on the next day. The gap is below both limits, so the change
    // of day alone causes the separator and the new group.
    const auto midnight = deskRows(
        {rowsSaid("a", "Claude", beforeMidnight), rowsSaid("b", "Claude", beforeMidnight + 60)},
        now, cal);
    EXPECT_EQ(midnight[0].separator, QStringLiteral("Yesterday ") + shortTime(beforeMidnight, cal));
    EXPECT_EQ(midnight[1].separator,
              QStringLiteral("Today ") + shortTime(beforeMidnight + 60, cal));
    EXPECT_TRUE(midnight[1].first);
    EXPECT_TRUE(midnight[0].last);

    // A message without a time stands at now; an earlier message after it on that day continues.
    DeskMessage untimed = rowsSaid("u", "Claude", 0);
    // Zero is a real time, the start of 1970, so the field must be emptied to mean that no time is
    // known.
    untimed.at.reset();
    const auto late = deskRows({untimed, rowsSaid("v", "Claude", now - 100)}, now, cal);
    EXPECT_EQ(late[0].separator, QStringLiteral("Today ") + shortTime(now, cal));
    EXPECT_FALSE(late[1].separator.has_value());
    EXPECT_FALSE(late[1].first);
}

// Labels go by calendar days, not by hours passed: with now at 00:30, a message from 23:59:59 is
// half an hour old and still reads "Yesterday". Two to six days back give the weekday. Seven days
// back, on March 4, would repeat today's weekday, so the date is shown, as it is for a day in the
// future. Another year adds the year. "Today" and "Yesterday" stay English in the German locale.
TEST(DeskRows, DayLabels) {
    const double now = rowsAt(2026, 3, 11, 0, 30); // a Wednesday, just after midnight
    struct Case {
        double time;
        const char* english;
        const char* german;
    };
    const Case cases[] = {
        {rowsAt(2026, 3, 11, 0, 0), "Today", "Today"},
        {rowsAt(2026, 3, 10, 23, 59, 59), "Yesterday", "Yesterday"},
        {rowsAt(2026, 3, 9, 8, 0), "Monday", "Montag"},
        {rowsAt(2026, 3, 5, 8, 0), "Thursday", "Donnerstag"},
        {rowsAt(2026, 3, 4, 8, 0), "Wed, Mar 4", "Mi., 4. März"},
        {rowsAt(2026, 3, 12, 8, 0), "Thu, Mar 12", "Do., 12. März"},
        {rowsAt(2025, 12, 31, 23, 0), "Dec 31, 2025", "31. Dez. 2025"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dayLabel(c.time, now, rowsBerlin("en_US")), QString::fromUtf8(c.english));
        EXPECT_EQ(dayLabel(c.time, now, rowsBerlin("de_DE")), QString::fromUtf8(c.german));
    }
    // The day is the calendar's: 23:30 in Berlin is already the next day in Tokyo.
    const DeskCalendar tokyo{QTimeZone("Asia/Tokyo"), QLocale(QStringLiteral("en_US"))};
    // 23:30 in Berlin on March 10 is 07:30 in Tokyo on March 11, and now, 09:00 in Berlin, is
    // 17:00 there on the same day. In Berlin the label would be "Yesterday".
    EXPECT_EQ(dayLabel(rowsAt(2026, 3, 10, 23, 30), rowsAt(2026, 3, 11, 9, 0), tokyo),
              QStringLiteral("Today"));
}

// A time arrives as a double and can be huge, infinite or NaN, and converting such a value
// straight to an integer is undefined in C++. Times are therefore held between the years 1 and
// 9999, and NaN reads as the start of 1970.
TEST(DeskRows, ServiceTimesOfAnySizeReadAsTheNearestDateShown) {
    const DeskCalendar cal{QTimeZone::utc(), QLocale(QStringLiteral("en_US"))};
    const double now = rowsAt(2026, 3, 11, 12, 0);
    const double lastSecond = double(
        QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), QTimeZone::utc()).toSecsSinceEpoch());
    struct Case {
        double time;
        QDate date;
    };
    const Case cases[] = {
        {1e300, QDate(9999, 12, 31)},
        {9.3e15, QDate(9999, 12, 31)}, // past the range of 64-bit milliseconds
        {lastSecond, QDate(9999, 12, 31)},
        {-1e300, QDate(1, 1, 1)},
        {std::numeric_limits<double>::infinity(), QDate(9999, 12, 31)},
        {-std::numeric_limits<double>::infinity(), QDate(1, 1, 1)},
        {std::numeric_limits<double>::quiet_NaN(), QDate(1970, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(localTime(c.time, cal).date(), c.date);
        // The label of the raw time must equal the label of the time after it was limited and
        // turned back into seconds, so dayLabel and localTime have to limit it in the same way.
        EXPECT_EQ(dayLabel(c.time, now, cal),
                  dayLabel(localTime(c.time, cal).toMSecsSinceEpoch() / 1000.0, now, cal));
        // A row, its separator, its mark and its tooltip all come out of such a time.
        DeskMessage read = M("a").own(Delivery::read).at(c.time).m;
        // The mark prefers readAt to at, so the extreme value is set in both to reach the
        // separator and the mark.
        read.readAt = c.time;
        const QList<DeskRow> rows = deskRows({read, M("b").at(now).m}, now, cal);
        ASSERT_EQ(rows.size(), 2);
        EXPECT_TRUE(rows[0].separator.has_value());
        EXPECT_EQ(transcriptMark(read, now, cal),
                  QStringLiteral("✓ read ") + shortTime(c.time, cal));
        EXPECT_TRUE(longDateTime(c.time, cal).contains(QString::number(c.date.year())));
    }
    // The fraction is cut towards zero, so -12.9 gives -12 and not -13.
    EXPECT_EQ(wholeSeconds(12.9), 12);
    EXPECT_EQ(wholeSeconds(-12.9), -12);
    EXPECT_EQ(wholeSeconds(9.2e18), qint64(9.2e18));
    EXPECT_FALSE(wholeSeconds(1e300));
    // This is exactly 2 to the power of 63, one more than a qint64 can hold. The largest qint64
    // rounds up to this same double, so a check for "not greater than the maximum" would let it
    // through.
    EXPECT_FALSE(wholeSeconds(9223372036854775808.0));
    // NaN compares false with every number, so a range check has to be written so that a failed
    // comparison rejects the value.
    EXPECT_FALSE(wholeSeconds(std::numeric_limits<double>::quiet_NaN()));
}

// A message not marked as own gets no mark at all. For a read message the time comes from readAt,
// else from at, else from now, and the three steps at the end add these one at a time.
TEST(DeskRows, DeliveryMarks) {
    const DeskCalendar cal = rowsBerlin();
    const double now = rowsAt(2026, 3, 11, 12, 0);
    const double at = rowsAt(2026, 3, 11, 9, 5);
    const double readAt = rowsAt(2026, 3, 11, 9, 40);
    EXPECT_FALSE(transcriptMark(M("lead").at(at).m, now, cal).has_value());
    EXPECT_EQ(transcriptMark(M("a").own(Delivery::sending).m, now, cal),
              QStringLiteral("sending…"));
    EXPECT_EQ(transcriptMark(M("a").own(Delivery::queued).m, now, cal), QStringLiteral("queued"));
    EXPECT_EQ(transcriptMark(M("a").own(Delivery::sent).m, now, cal), QStringLiteral("sent"));
    DeskMessage delivered = M("a").own(Delivery::delivered).m;
    EXPECT_EQ(transcriptMark(delivered, now, cal), QStringLiteral("✓ delivered"));
    // The lost flag changes the wording although the delivery state is still delivered.
    delivered.lost = true;
    EXPECT_EQ(transcriptMark(delivered, now, cal), QStringLiteral("delivered, not seen"));
    DeskMessage read = M("a").own(Delivery::read).m;
    EXPECT_EQ(transcriptMark(read, now, cal), QStringLiteral("✓ read ") + shortTime(now, cal));
    read.at = at;
    EXPECT_EQ(transcriptMark(read, now, cal), QStringLiteral("✓ read ") + shortTime(at, cal));
    read.readAt = readAt;
    EXPECT_EQ(transcriptMark(read, now, cal), QStringLiteral("✓ read ") + shortTime(readAt, cal));
    // Ties the mark to a real clock text, since the comparisons above use shortTime on both sides.
    EXPECT_TRUE(shortTime(readAt, cal).contains(QStringLiteral("9:40")));
}

TEST(DeskRows, ToolSummaries) {
    // The three counts are optional because a missing count differs from zero: Bash without a
    // count reads "Done", with 0 it reads "(No output)".
    const auto tool = [](const char* name, const char* state, std::optional<qint64> lines = {},
                         std::optional<qint64> added = {}, std::optional<qint64> removed = {}) {
        DeskTool t;
        t.id = QStringLiteral("t");
        t.name = QString::fromLatin1(name);
        t.state = QString::fromLatin1(state);
        t.lines = lines;
        t.added = added;
        t.removed = removed;
        return t;
    };
    struct Case {
        DeskTool tool;
        const char* text;
    };
    // The state is looked at before the tool: an Edit in error reads "Error" even though it has
    // counts. States match by exact case, so "Running" in the last row is not taken as running and
    // the line count is shown. Edits treat missing counts as 0, and 1 alone takes the singular, so
    // -2 reads "lines".
    const Case cases[] = {
        {tool("Edit", "running"), "Running…"},
        {tool("Edit", "stopped"), "Interrupted"},
        {tool("Edit", "error", 3, 3, 1), "Error"},
        {tool("Edit", "done", {}, 3, 1), "Added 3 lines, removed 1 line"},
        {tool("MultiEdit", "done"), "Added 0 lines, removed 0 lines"},
        {tool("Write", "done", {}, 1), "Wrote 1 line"},
        {tool("Read", "done"), "Read"},
        {tool("Read", "done", 40), "Read 40 lines"},
        {tool("Grep", "done"), "Done"},
        {tool("Glob", "done", 0), "No matches"},
        {tool("Grep", "done", 1), "1 result"},
        {tool("Skill", "done", 5), "Done"},
        {tool("Bash", "done"), "Done"},
        {tool("Bash", "done", 0), "(No output)"},
        {tool("Bash", "done", 1), "1 line of output"},
        {tool("Bash", "done", -2), "-2 lines of output"},
        {tool("bash", "Running", 2), "2 lines of output"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toolSummary(c.tool), QString::fromUtf8(c.text)) << c.text;
}

TEST(DeskRows, ActivitySummaries) {
    // The defaults mean no listed files and no changed lines, so a case spells out only what it is
    // about.
    const auto activity = [](QMap<QString, qint64> counts, QStringList files = {}, qint64 added = 0,
                             qint64 removed = 0) {
        DeskActivity a;
        a.counts = std::move(counts);
        a.files = std::move(files);
        a.added = added;
        a.removed = removed;
        return a;
    };
    struct Case {
        DeskActivity activity;
        const char* text;
    };
    // Tools of one kind are added together: one Grep and one Glob make "2 searches". Names without
    // a wording of their own count as other steps, and a count of 0 adds nothing. The QMap sorts
    // its keys, which would put Agent first, so the order of the parts comes from the summary
    // itself. Two edits and one write over two listed files read "2 files", not 3, and the changed
    // lines follow in brackets when there are some.
    const Case cases[] = {
        {activity({}), "No tools"},
        {activity({{"Read", 2}, {"Bash", 1}}), "Read 2 files · ran 1 command"},
        {activity({{"Edit", 1}}), "Edited 1 file"},
        {activity({{"Edit", 2}, {"Write", 1}}, {"a", "b"}, 10, 4), "Edited 2 files (+10 −4)"},
        {activity({{"Skill", 3}}), "3 other steps"},
        {activity({{"Grep", 1}, {"Glob", 1}}), "2 searches"},
        {activity({{"Grep", 1}}), "1 search"},
        {activity({{"Read", 3}, {"Edit", 1}, {"Bash", 2}, {"Glob", 1}, {"Agent", 1}, {"X", 1}}),
         "Read 3 files · edited 1 file · ran 2 commands · 1 search · 1 agent · 1 other step"},
        {activity({{"Read", 0}}), "No tools"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(activitySummary(c.activity), QString::fromUtf8(c.text)) << c.text;
}
