#include "ClassSettings.h"

#include <QJsonArray>

namespace quorb::lecture {

QJsonObject ClassSettings::toJson() const {
    QJsonArray times;
    for (const ClassSlot& slot : schedule)
        times.append(slot.toJson());
    return QJsonObject{
        {QStringLiteral("studentQuestionMode"), rawValue(studentQuestionMode)},
        {QStringLiteral("schedule"), times},
    };
}

std::optional<ClassSettings> ClassSettings::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    ClassSettings settings;
    const QJsonValue mode = object.value(QLatin1String("studentQuestionMode"));
    if (mode.isString())
        settings.studentQuestionMode =
            lecture::studentQuestionMode(mode.toString()).value_or(StudentQuestionMode::dim);
    const QJsonValue times = object.value(QLatin1String("schedule"));
    if (times.isArray()) {
        QList<ClassSlot> schedule;
        for (const QJsonValue& element : times.toArray()) {
            const auto slot = ClassSlot::fromJson(element);
            // One damaged slot empties the whole schedule.
            if (!slot)
                return settings;
            schedule.append(*slot);
        }
        settings.schedule = std::move(schedule);
    }
    return settings;
}

} // namespace quorb::lecture
