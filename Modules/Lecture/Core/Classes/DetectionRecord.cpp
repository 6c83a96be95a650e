#include "DetectionRecord.h"

#include "ClassFileValues.h"

namespace quorb::lecture {

namespace {
bool absent(const QJsonValue& value) {
    return value.isUndefined() || value.isNull();
}
} // namespace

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
    if (stages) {
        QJsonObject map;
        for (auto it = stages->cbegin(); it != stages->cend(); ++it)
            map.insert(it.key(), it.value());
        object.insert(QStringLiteral("stages"), map);
    }
    return object;
}

std::optional<DetectionRecord> DetectionRecord::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const auto field = [&o](const char* key) { return o.value(QLatin1String(key)); };
    DetectionRecord record;

    const auto id = ClassFileValues::uuid(field("id"));
    const auto askedAt = ClassFileValues::date(field("askedAt"));
    const QJsonValue askedBy = field("askedBy");
    const QJsonValue confidence = field("speakerConfidence");
    const QJsonValue isStudent = field("isStudentQuestion");
    const QJsonValue question = field("question");
    const QJsonValue answer = field("answer");
    const QJsonValue dismissed = field("dismissed");
    const QJsonValue shown = field("shown");
    const QJsonValue transcript = field("transcriptFile");
    if (!id || !askedAt || !askedBy.isString() || !confidence.isDouble() || !isStudent.isBool() ||
        !question.isString() || !answer.isString() || !dismissed.isBool() || !shown.isBool() ||
        !transcript.isString())
        return std::nullopt;
    record.id = *id;
    record.askedAt = *askedAt;
    record.askedBy = askedBy.toString();
    record.speakerConfidence = confidence.toDouble();
    record.isStudentQuestion = isStudent.toBool();
    record.question = question.toString();
    record.answer = answer.toString();
    record.dismissed = dismissed.toBool();
    record.shown = shown.toBool();
    record.transcriptFile = transcript.toString();

    const QJsonValue role = field("askedByRole");
    if (!absent(role)) {
        record.askedByRole = role.isString() ? speakerRole(role.toString()) : std::nullopt;
        if (!record.askedByRole)
            return std::nullopt;
    }
    for (const auto& [key, target] : {std::pair{"latencyToQuestion", &record.latencyToQuestion},
                                      std::pair{"latencyToAnswer", &record.latencyToAnswer}}) {
        const QJsonValue latency = field(key);
        if (absent(latency))
            continue;
        if (!latency.isDouble())
            return std::nullopt;
        *target = latency.toDouble();
    }
    const QJsonValue stages = field("stages");
    if (!absent(stages)) {
        if (!stages.isObject())
            return std::nullopt;
        QMap<QString, double> map;
        const QJsonObject object = stages.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (!it.value().isDouble())
                return std::nullopt;
            map.insert(it.key(), it.value().toDouble());
        }
        record.stages = std::move(map);
    }
    return record;
}

} // namespace quorb::lecture
