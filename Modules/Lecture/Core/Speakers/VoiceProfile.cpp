#include "VoiceProfile.h"

#include "Classes/ClassFileValues.h"
#include "VectorMath.h"

#include <QJsonArray>

namespace quorb::lecture {

VoiceProfile VoiceProfile::make(const QUuid& id, const QString& name, SpeakerRole role,
                                const std::vector<float>& embedding, double sampleSeconds,
                                const QDateTime& now) {
    return VoiceProfile{id, name, role, VectorMath::normalized(embedding), sampleSeconds, now, now};
}

QJsonObject VoiceProfile::toJson() const {
    QJsonArray components;
    for (const float component : embedding)
        components.append(ClassFileValues::number(component));
    return QJsonObject{
        {QStringLiteral("id"), ClassFileValues::uuidText(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("role"), rawValue(role)},
        {QStringLiteral("embedding"), components},
        {QStringLiteral("sampleSeconds"), sampleSeconds},
        {QStringLiteral("createdAt"), ClassFileValues::date(createdAt)},
        {QStringLiteral("updatedAt"), ClassFileValues::date(updatedAt)},
    };
}

std::optional<VoiceProfile> VoiceProfile::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto id = ClassFileValues::uuid(object.value(QLatin1String("id")));
    const QJsonValue name = object.value(QLatin1String("name"));
    const QJsonValue roleValue = object.value(QLatin1String("role"));
    const auto role = roleValue.isString() ? speakerRole(roleValue.toString()) : std::nullopt;
    const QJsonValue embeddingValue = object.value(QLatin1String("embedding"));
    const QJsonValue seconds = object.value(QLatin1String("sampleSeconds"));
    const auto createdAt = ClassFileValues::date(object.value(QLatin1String("createdAt")));
    const auto updatedAt = ClassFileValues::date(object.value(QLatin1String("updatedAt")));
    if (!id || !name.isString() || !role || !embeddingValue.isArray() || !seconds.isDouble() ||
        !createdAt || !updatedAt)
        return std::nullopt;
    std::vector<float> embedding;
    const QJsonArray components = embeddingValue.toArray();
    embedding.reserve(std::size_t(components.size()));
    for (const QJsonValue& component : components) {
        if (!component.isDouble())
            return std::nullopt;
        embedding.push_back(float(component.toDouble()));
    }
    return VoiceProfile{
        *id,        name.toString(), *role, std::move(embedding), seconds.toDouble(),
        *createdAt, *updatedAt};
}

} // namespace quorb::lecture
