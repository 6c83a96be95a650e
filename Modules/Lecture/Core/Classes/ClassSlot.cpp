/*
 * Models a weekly time span as a set of weekdays and a half-open range of minutes within one day.
 * The five-argument constructor forces its input into a valid range, while fromJson fills a
 * default slot field by field and so bypasses that clamping. contains and summary work on whatever
 * numbers the slot then holds.
 */
#include "ClassSlot.h"

#include "ClassFileValues.h"

#include "JsonReader.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>
#include <limits>

namespace quorb::lecture {

// The clamp of end reads the member start, which must stay declared before end so that it is
// initialized first. A start of 1500 and an end of 10 become 1439 and 1440.
ClassSlot::ClassSlot(const QUuid& id_, std::set<int> weekdays_, int start_, int end_,
                     bool autoListen_)
    : id(id_)
    , weekdays(std::move(weekdays_))
    , start(std::min(std::max(start_, 0), 1439))
    , end(std::max(std::min(end_, 1440), start + 1))
    , autoListen(autoListen_) {}

// The end minute is excluded, so with slots 540–600 and 600–660 minute 600 belongs to the second
// alone. A stored slot whose end is not after its start matches no minute.
bool ClassSlot::contains(int weekday, int minute) const {
    return weekdays.contains(weekday) && start <= minute && minute < end;
}

QString ClassSlot::clock(int minute) {
    return QString::asprintf("%02d:%02d", minute / 60, minute % 60);
}

QString ClassSlot::summary() const {
    // The table sets the display order; walking the set itself would put Sunday, number 1, first.
    static const std::pair<int, const char*> names[] = {
        {2, "Mon"}, {3, "Tue"}, {4, "Wed"}, {5, "Thu"}, {6, "Fri"}, {7, "Sat"}, {1, "Sun"},
    };
    QStringList days;
    for (const auto& [number, name] : names)
        if (weekdays.contains(number))
            days.append(QLatin1String(name));
    const QString dayList =
        days.isEmpty() ? QStringLiteral("No days") : days.join(QLatin1Char(' '));
    return dayList + QLatin1Char(' ') + clock(start) + QChar(0x2013) + clock(end);
}

QJsonObject ClassSlot::toJson() const {
    QJsonArray days;
    for (const int day : weekdays)
        days.append(day);
    return QJsonObject{
        {QStringLiteral("id"), ClassFileValues::uuidText(id)},
        {QStringLiteral("weekdays"), days},
        {QStringLiteral("start"), start},
        {QStringLiteral("end"), end},
        {QStringLiteral("autoListen"), autoListen},
    };
}

ClassSlot ClassSlot::fromJson(const QJsonValue& value) {
    using namespace json;
    constexpr QLatin1StringView record("class slot");
    const QJsonObject o = object(value, record);
    ClassSlot slot;
    slot.id = ClassFileValues::requiredUuid(o, QLatin1StringView("id"), record);
    const QJsonArray days = requiredArray(o, QLatin1StringView("weekdays"), record);
    for (const auto day : days) {
        const auto number = integer(day);
        // The range is tested before the cast, since narrowing 4294967298 to int would give 2 and
        // pass for Monday.
        if (!number || *number < std::numeric_limits<int>::min() ||
            *number > std::numeric_limits<int>::max())
            fail(record, QLatin1StringView("weekdays"), QLatin1StringView("holds a non-integer"));
        // Repeated weekdays collapse in the set, and toJson then writes them in ascending order.
        slot.weekdays.insert(int(*number));
    }
    slot.start = ClassFileValues::requiredInt(o, QLatin1StringView("start"), record);
    slot.end = ClassFileValues::requiredInt(o, QLatin1StringView("end"), record);
    slot.autoListen = requiredBool(o, QLatin1StringView("autoListen"), record);
    return slot;
}

} // namespace quorb::lecture
