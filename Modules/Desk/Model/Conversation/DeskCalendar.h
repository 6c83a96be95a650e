#pragma once

#include <QLocale>
#include <QTimeZone>

namespace quorb::desk {

// The calendar that day and time texts are reckoned in: a time zone for the days and a locale
// for the words and their order.
struct DeskCalendar {
    QTimeZone zone;
    QLocale locale;

    // The system's time zone and locale.
    static DeskCalendar system();
};

} // namespace quorb::desk
