/*
 * Turns a detection record into a JSON object and back. The two directions must agree on each key
 * and on the text forms of id, date and role, so a field added to one needs its twin in the other.
 * Reading takes the fields one after another and throws at the first bad one, so a caller gets a
 * whole record or none.
 */
#include "DetectionRecord.h"

#include "ClassFileValues.h"

#include "JsonReader.h"

namespace quorb::lecture {

QJsonObject DetectionRecord::toJson() const {
    QJsonObject object{
        {QStringLiteral("id"), ClassFileValues::uuidText(id)},
        {QStringLiteral("askedAt"), ClassFileValues::date(askedAt)},
        {QStringLiteral("askedBy"), askedBy},
        {QStringLiteral("speakerConfidence"), speakerConfidence},
        {QStringLiteral("isStudentQuestion"), isStudentQuestion},
        {QStringLiteral("question"), question},
        {QStringLiteral("answer"), answer},
        {QStringLiteral("dismissed"), dismissed},
        {QStringLiteral("shown"), shown},
        {QStringLiteral("transcriptFile"), transcriptFile},
    };
    if (askedByRole)
        object.insert(QStringLiteral("askedByRole"), rawValue(*askedByRole));
    if (latencyToQuestion)
        object.insert(QStringLiteral("latencyToQuestion"), *latencyToQuestion);
    if (latencyToAnswer)
        object.insert(QStringLiteral("latencyToAnswer"), *latencyToAnswer);
    // An empty map is still written, as {}, which keeps it apart from no map at all; operator==
    // treats the two as different.
    if (stages) {
        QJsonObject map;
        for (auto it = stages->cbegin(); it != stages->cend(); ++it)
            map.insert(it.key(), it.value());
        object.insert(QStringLiteral("stages"), map);
    }
    return object;
}

DetectionRecord DetectionRecord::fromJson(const QJsonValue& value) {
    using namespace json;
    constexpr QLatin1StringView record("detection");
    const QJsonObject o = object(value, record);
    DetectionRecord r;
    r.id = ClassFileValues::requiredUuid(o, QLatin1StringView("id"), record);
    r.askedAt = ClassFileValues::requiredDate(o, QLatin1StringView("askedAt"), record);
    r.askedBy = requiredString(o, QLatin1StringView("askedBy"), record);
    // A record may lack a role, but text that speakerRole cannot map fails the whole record
    // instead of quietly becoming "no role".
    if (const auto role = optionalString(o, QLatin1StringView("askedByRole"), record)) {
        r.askedByRole = speakerRole(*role);
        if (!r.askedByRole)
            json::fail(record, QLatin1StringView("askedByRole"), QLatin1StringView("is no role"));
    }
    r.speakerConfidence = requiredNumber(o, QLatin1StringView("speakerConfidence"), record);
    r.isStudentQuestion = requiredBool(o, QLatin1StringView("isStudentQuestion"), record);
    r.question = requiredString(o, QLatin1StringView("question"), record);
    r.answer = requiredString(o, QLatin1StringView("answer"), record);
    // Each pair joins a key to the address of the field in r that it fills, so both latencies
    // follow the same rule: missing or null leaves the field without a value, anything else must
    // be a number. A stored 0 is a value, not an absence.
    for (const auto& [key, target] :
         {std::pair{QLatin1StringView("latencyToQuestion"), &r.latencyToQuestion},
          std::pair{QLatin1StringView("latencyToAnswer"), &r.latencyToAnswer}}) {
        const Found latency = find(o, key);
        if (!latency || latency->isNull())
            continue;
        *target = requiredNumber(latency, key, record);
    }
    r.dismissed = requiredBool(o, QLatin1StringView("dismissed"), record);
    r.shown = requiredBool(o, QLatin1StringView("shown"), record);
    r.transcriptFile = requiredString(o, QLatin1StringView("transcriptFile"), record);
    if (const auto stages = optionalObject(o, QLatin1StringView("stages"), record)) {
        QMap<QString, double> map;
        for (auto it = stages->constBegin(); it != stages->constEnd(); ++it) {
            if (!it.value().isDouble())
                json::fail(record, QLatin1StringView("stages"),
                           QLatin1StringView("holds a non-number"));
            map.insert(it.key(), it.value().toDouble());
        }
        r.stages = std::move(map);
    }
    return r;
}

} // namespace quorb::lecture
