/*
 * Converts a class's question mode and weekly schedule to and from JSON, leaving each slot's form
 * to ClassSlot. When reading, the two fields fail independently, so damage to one does not lose
 * the other.
 */
#include "ClassSettings.h"

#include "DecodeError.h"
#include "JsonReader.h"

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

ClassSettings ClassSettings::fromJson(const QJsonValue& value) {
    const QJsonObject o = json::object(value, QLatin1StringView("class settings"));
    ClassSettings settings;
    const auto mode = json::lenientString(o, QLatin1StringView("studentQuestionMode"));
    // The lecture:: qualifier is needed because the member of the same name hides the function in
    // this scope.
    if (mode)
        settings.studentQuestionMode =
            lecture::studentQuestionMode(*mode).value_or(StudentQuestionMode::dim);
    const json::Found times = json::find(o, QLatin1StringView("schedule"));
    if (times && times->isArray()) {
        try {
            // Slots gather in a local list that is moved over only once all have decoded, so a
            // failure midway leaves the default empty schedule.
            QList<ClassSlot> schedule;
            for (const QJsonValue& element : times->toArray())
                schedule.append(ClassSlot::fromJson(element));
            settings.schedule = std::move(schedule);
        } catch (const DecodeError&) {
            // One damaged slot empties the whole schedule.
        }
    }
    return settings;
}

} // namespace quorb::lecture
