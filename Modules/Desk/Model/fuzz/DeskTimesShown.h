#pragma once

// Every service time of decoded records through the conversions the Desk screens make of them:
// rows with their day and pause separators, delivery marks, tooltips, the working line's seconds.

#include "DeskRow.h"
#include "DeskWorking.h"

#include <QList>

#include <optional>

namespace quorb::test {

using namespace quorb::desk;

inline void showTimes(const QList<DeskMessage>& messages,
                      const std::optional<DeskWorking>& working = std::nullopt) {
    static const DeskCalendar calendars[] = {
        {QTimeZone::utc(), QLocale::c()},
        {QTimeZone("Europe/Berlin"), QLocale(QLocale::German, QLocale::Germany)},
    };
    // A fixed "now": the inputs, not the clock, decide every path.
    const double now = 1780000000.25;
    for (const DeskCalendar& calendar : calendars) {
        for (const DeskRow& row : deskRows(messages, now, calendar))
            (void)row.separator;
        for (const DeskMessage& m : messages) {
            (void)transcriptMark(m, now, calendar);
            for (const std::optional<double>& t : {m.at, m.sentAt, m.deliveredAt, m.readAt}) {
                if (!t)
                    continue;
                (void)dayLabel(*t, now, calendar);
                (void)longDateTime(*t, calendar);
                (void)wholeSeconds(now - *t);
            }
        }
    }
    if (working && working->since)
        (void)wholeSeconds(now - *working->since);
}

} // namespace quorb::test
