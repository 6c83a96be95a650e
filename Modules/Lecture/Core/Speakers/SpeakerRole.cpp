/*
 * Converts roles to and from their stored text; speakerRole reverses rawValue and returns nothing
 * for text it does not know.
 */
#include "SpeakerRole.h"

namespace quorb::lecture {

QString rawValue(SpeakerRole role) {
    return role == SpeakerRole::teacher ? QStringLiteral("teacher") : QStringLiteral("student");
}

std::optional<SpeakerRole> speakerRole(QStringView raw) {
    if (raw == u"teacher")
        return SpeakerRole::teacher;
    if (raw == u"student")
        return SpeakerRole::student;
    return std::nullopt;
}

} // namespace quorb::lecture
