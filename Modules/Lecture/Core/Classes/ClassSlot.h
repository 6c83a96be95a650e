#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <set>

namespace quorb::lecture {

// One weekly class time. Weekdays are numbered 1 = Sunday .. 7 = Saturday; minutes of the day
// run from 0, and `end` is exclusive (1440 is midnight at the end of the day).
struct ClassSlot {
    QUuid id;
    std::set<int> weekdays; // not validated: another number never matches
    int start = 0;
    int end = 1;
    bool autoListen = false;

    ClassSlot() = default;
    // Clamps start to 0..1439, then end to start + 1..1440: never empty, never past midnight.
    ClassSlot(const QUuid& id, std::set<int> weekdays, int start, int end, bool autoListen);

    bool contains(int weekday, int minute) const;
    // "09:00"; 1440 gives "24:00".
    static QString clock(int minute);
    // "Mon Wed 09:00–10:30", Monday first; "No days" when no known weekday is set.
    QString summary() const;

    QJsonObject toJson() const;
    // Strict, and without clamping: stored numbers are kept as they are. Throws DecodeError.
    static ClassSlot fromJson(const QJsonValue& value);

    bool operator==(const ClassSlot&) const = default;
};

} // namespace quorb::lecture
