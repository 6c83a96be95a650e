/*
 * Creates voice profiles and converts them to and from JSON. toJson and fromJson must agree on the
 * key names and on the role text of rawValue, or a stored profile cannot be read back. make brings
 * the embedding to unit length, while fromJson takes the components as they are stored.
 */
#include "VoiceProfile.h"

#include "Classes/ClassFileValues.h"
#include "VectorMath.h"

#include "JsonReader.h"

#include <QJsonArray>

namespace quorb::lecture {

VoiceProfile VoiceProfile::make(const QUuid& id, const QString& name, SpeakerRole role,
                                const std::vector<float>& embedding, double sampleSeconds,
                                const QDateTime& now) {
    // A new profile starts with both dates at now.
    return VoiceProfile{id, name, role, VectorMath::normalized(embedding), sampleSeconds, now, now};
}

QJsonObject VoiceProfile::toJson() const {
    QJsonArray components;
    // Written in index order, the order in which fromJson appends them again.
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

VoiceProfile VoiceProfile::fromJson(const QJsonValue& value) {
    using namespace json;
    constexpr QLatin1StringView record("voice profile");
    const QJsonObject o = object(value, record);
    VoiceProfile profile;
    profile.id = ClassFileValues::requiredUuid(o, QLatin1StringView("id"), record);
    profile.name = requiredString(o, QLatin1StringView("name"), record);
    const auto role = speakerRole(requiredString(o, QLatin1StringView("role"), record));
    // The code below relies on fail not returning, since *role needs a value.
    if (!role)
        json::fail(record, QLatin1StringView("role"), QLatin1StringView("is no role"));
    profile.role = *role;
    const QJsonArray components = requiredArray(o, QLatin1StringView("embedding"), record);
    profile.embedding.reserve(std::size_t(components.size()));
    for (const QJsonValue& component : components) {
        if (!component.isDouble())
            json::fail(record, QLatin1StringView("embedding"),
                       QLatin1StringView("holds a non-number"));
        // Neither length nor count is checked. An empty array gives an empty embedding, for which
        // VectorMath::cosine answers 0.
        profile.embedding.push_back(float(component.toDouble()));
    }
    profile.sampleSeconds = requiredNumber(o, QLatin1StringView("sampleSeconds"), record);
    profile.createdAt = ClassFileValues::requiredDate(o, QLatin1StringView("createdAt"), record);
    profile.updatedAt = ClassFileValues::requiredDate(o, QLatin1StringView("updatedAt"), record);
    return profile;
}

} // namespace quorb::lecture
