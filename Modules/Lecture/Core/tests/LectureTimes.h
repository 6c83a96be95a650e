#pragma once

#include <QDateTime>
#include <QTimeZone>

#include <cmath>

// A fixed moment and offsets from it, so time rules are tested without the clock.
inline QDateTime lectureT0() {
    return QDateTime(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc());
}

inline QDateTime lectureAt(double seconds) {
    return lectureT0().addMSecs(static_cast<qint64>(std::llround(seconds * 1000)));
}
