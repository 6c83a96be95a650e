#pragma once

#include "DeskActivity.h"
#include "DeskCalendar.h"
#include "DeskMessage.h"
#include "DeskTool.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace quorb::desk {

// One display row of the transcript: a message, the separator line drawn above it and where it
// stands in its group of consecutive messages.
struct DeskRow {
    DeskMessage message;
    std::optional<QString> separator;
    bool first = true;
    bool last = true;

    friend bool operator==(const DeskRow&, const DeskRow&) = default;
};

// A service time (seconds since 1970) held to the years 1 to 9999, so that any number the
// service sends (1e300, -1e300) converts to a date: past the range, the nearest end of it; not
// a number, 1970.
double shownTime(double seconds);
// Seconds truncated toward zero, when a 64-bit integer holds them; else nothing.
std::optional<qint64> wholeSeconds(double seconds);

// Seconds since 1970 as the calendar's local date and time (held as `shownTime` holds them).
QDateTime localTime(double seconds, const DeskCalendar& calendar);
// The same in a time zone.
QDateTime localTime(double seconds, const QTimeZone& zone);

// One row per message, in order, with day and pause separators and speaker groups. A message
// without a time counts as sent at `now` (seconds since 1970).
QList<DeskRow> deskRows(const QList<DeskMessage>& messages, double now,
                        const DeskCalendar& calendar);

// "Today", "Yesterday", a weekday within the last week, else a short date in the locale's order.
QString dayLabel(double time, double now, const DeskCalendar& calendar);

// A time of day in the locale's short style, without the date.
QString shortTime(double time, const DeskCalendar& calendar);

// The complete date with the short time, for a row's tooltip.
QString longDateTime(double time, const DeskCalendar& calendar);

// The delivery mark under one of the user's own messages; nothing for the lead's. `now` stands in
// for a read message that has neither a read time nor a time.
std::optional<QString> transcriptMark(const DeskMessage& message, double now,
                                      const DeskCalendar& calendar);

// The one-line result of a tool step.
QString toolSummary(const DeskTool& tool);

// The one-line summary of an activity, such as "Read 3 files · ran 2 commands".
QString activitySummary(const DeskActivity& activity);

} // namespace quorb::desk
