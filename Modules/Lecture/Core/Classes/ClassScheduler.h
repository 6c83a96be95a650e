#pragma once

#include "ClassSlot.h"
#include "LectureClass.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <optional>

namespace quorb::lecture {

// Which class meeting is in session at a moment.
namespace ClassScheduler {

struct Match {
    QUuid classID;
    ClassSlot slot;

    bool operator==(const Match&) const = default;
};

// The weekday as class slots number it: 1 = Sunday .. 7 = Saturday.
int weekday(const QDate& date);

// Among the slots in session on the wall clock of `zone`, the one that began most recently;
// with equal starts, the first found (earlier class, then earlier slot).
std::optional<Match> active(const QDateTime& at, const QList<LectureClass>& classes,
                            const QTimeZone& zone);
// "<class id>|<slot id>|<year>-<month>-<day>": one key per meeting of a slot on a calendar day.
QString occurrenceKey(const Match& match, const QDateTime& date, const QTimeZone& zone);

} // namespace ClassScheduler

} // namespace quorb::lecture
