#include "ClassSlot.h"

#include "ClassFileValues.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorb::lecture {

namespace {
std::optional<int> integer(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number ||
        number < double(std::numeric_limits<int>::min()) ||
        number > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(number);
}
} // namespace

ClassSlot::ClassSlot(const QUuid& id_, std::set<int> weekdays_, int start_, int end_,
                     bool autoListen_)
    : id(id_)
    , weekdays(std::move(weekdays_))
    , start(std::min(std::max(start_, 0), 1439))
    , end(std::max(std::min(end_, 1440), start + 1))
    , autoListen(autoListen_) {}

bool ClassSlot::contains(int weekday, int minute) const {
    return weekdays.contains(weekday) && start <= minute && minute < end;
}

QString ClassSlot::clock(int minute) {
    return QString::asprintf("%02d:%02d", minute / 60, minute % 60);
}

QString ClassSlot::summary() const {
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

std::optional<ClassSlot> ClassSlot::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto id = ClassFileValues::uuid(object.value(QLatin1String("id")));
    const QJsonValue days = object.value(QLatin1String("weekdays"));
    const auto start = integer(object.value(QLatin1String("start")));
    const auto end = integer(object.value(QLatin1String("end")));
    const QJsonValue autoListen = object.value(QLatin1String("autoListen"));
    if (!id || !days.isArray() || !start || !end || !autoListen.isBool())
        return std::nullopt;
    ClassSlot slot;
    for (const QJsonValue& day : days.toArray()) {
        const auto number = integer(day);
        if (!number)
            return std::nullopt;
        slot.weekdays.insert(*number);
    }
    slot.id = *id;
    slot.start = *start;
    slot.end = *end;
    slot.autoListen = autoListen.toBool();
    return slot;
}

} // namespace quorb::lecture
