/*
 * Builds a calendar from the system's zone and locale at each call.
 */
#include "DeskCalendar.h"

namespace quorb::desk {

DeskCalendar DeskCalendar::system() {
    return {QTimeZone::systemTimeZone(), QLocale::system()};
}

} // namespace quorb::desk
