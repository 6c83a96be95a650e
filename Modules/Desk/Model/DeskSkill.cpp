/*
 * Builds a DeskSkill from one JSON value, and throws DecodeError on a value that is not an object
 * or at the first field that is not text.
 */
#include "DeskSkill.h"

#include "DecodeError.h"

#include <QJsonObject>

namespace quorb {

DeskSkill DeskSkill::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        throw DecodeError(QStringLiteral("a skill is not an object"));
    const QJsonObject object = value.toObject();
    const auto text = [&](const char* key) {
        // A missing key gives an undefined value, which is not a string, so it fails just as null
        // does.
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

} // namespace quorb
