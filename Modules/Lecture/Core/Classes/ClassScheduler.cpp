/*
 * Finds the class slot in session at a given moment and builds a key that identifies one day's
 * meeting of it. Both steps convert the moment to the given zone first, so weekday, minute and
 * calendar day all follow that zone's wall clock.
 */
#include "ClassScheduler.h"

#include "ClassFileValues.h"

namespace quorb::lecture::ClassScheduler {

int weekday(const QDate& date) {
    // Qt counts Monday = 1 .. Sunday = 7.
    return date.dayOfWeek() % 7 + 1;
}

std::optional<Match> active(const QDateTime& at, const QList<LectureClass>& classes,
                            const QTimeZone& zone) {
    const QDateTime local = at.toTimeZone(zone);
    if (!local.isValid())
        return std::nullopt;
    const int day = weekday(local.date());
    const int minute = local.time().hour() * 60 + local.time().minute();
    std::optional<Match> best;
    for (const LectureClass& lectureClass : classes) {
        for (const ClassSlot& slot : lectureClass.settings.schedule) {
            if (!slot.contains(day, minute))
                continue;
            // At minute 600, slots 540–660 and 570–630 both match, and the later start, 570, wins.
            // The strict comparison keeps the earlier find on a tie.
            if (!best || best->slot.start < slot.start)
                best = Match{lectureClass.id, slot};
        }
    }
    return best;
}

QString occurrenceKey(const Match& match, const QDateTime& date, const QTimeZone& zone) {
    const QDate day = date.toTimeZone(zone).date();
    // Month and day are not padded, as in 2024-3-5; padding them would change the keys.
    const QString dayText =
        day.isValid() ? QStringLiteral("%1-%2-%3").arg(day.year()).arg(day.month()).arg(day.day())
                      : QStringLiteral("0-0-0");
    return ClassFileValues::uuidText(match.classID) + QLatin1Char('|') +
           ClassFileValues::uuidText(match.slot.id) + QLatin1Char('|') + dayText;
}

} // namespace quorb::lecture::ClassScheduler
