/*
 * Decodes the catalogue of commands: decodeCatalogue unwraps the reply and passes each entry to
 * fromJson, keeping the order of the reply. Errors are not caught on the way, so there is no
 * partial list.
 */
#include "DeskSkill.h"

#include "DecodeError.h"
#include "JsonReader.h"

#include <QJsonArray>
#include <QJsonObject>

namespace quorb::desk {

DeskSkill DeskSkill::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        throw DecodeError(QStringLiteral("a skill is not an object"));
    const QJsonObject object = value.toObject();
    const auto text = [&](const char* key) {
        // An absent key gives an undefined value, which is not a string, so it fails with the same
        // message as a wrong type. Empty text passes.
        const QJsonValue field = object.value(QLatin1String(key));
        if (!field.isString())
            throw DecodeError(QStringLiteral("a skill's \"%1\" is not text").arg(key));
        return field.toString();
    };
    DeskSkill skill;
    skill.name = text("name");
    skill.description = text("description");
    skill.source = text("source");
    return skill;
}

QList<DeskSkill> DeskSkill::decodeCatalogue(const QByteArray& bytes) {
    constexpr QLatin1StringView record("catalogue");
    const QJsonObject reply = json::object(json::parse(bytes), record);
    const QJsonArray commands = json::requiredArray(reply, QLatin1StringView("commands"), record);
    QList<DeskSkill> list;
    list.reserve(commands.size());
    for (const QJsonValue& entry : commands)
        list.append(fromJson(entry));
    return list;
}

} // namespace quorb::desk
