#pragma once

#include <QDateTime>
#include <QtMath>

namespace quorb::lecture {

// A moment some seconds of audio after another, to the millisecond.
inline QDateTime plusSeconds(const QDateTime& time, double seconds) {
    return time.addMSecs(qRound64(seconds * 1000));
}

} // namespace quorb::lecture
