#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace quorb::lecture {

enum class SpeakerRole { teacher, student };

// "teacher" or "student", the role's form in files.
QString rawValue(SpeakerRole role);
// Exact and case-sensitive: "Teacher" is no role.
std::optional<SpeakerRole> speakerRole(QStringView raw);

} // namespace quorb::lecture
