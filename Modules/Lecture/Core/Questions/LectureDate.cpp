/*
 * Supplies a fixed early moment and a signed difference with millisecond resolution: from 10.000 s
 * to 10.250 s is 0.25, the other way round -0.25.
 */
#include "LectureDate.h"

#include <QTimeZone>

#include <limits>

namespace quorb::lecture::LectureDate {

QDateTime distantPast() {
    static const QDateTime moment(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
    return moment;
}

double secondsBetween(const QDateTime& from, const QDateTime& to) {
    if (!from.isValid() || !to.isValid())
        return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(to.toMSecsSinceEpoch() - from.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace quorb::lecture::LectureDate
