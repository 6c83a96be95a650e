#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace quorb::lecture {

// What the live session does with a question a student asked.
enum class StudentQuestionMode { skip, dim, show };

inline constexpr std::array<StudentQuestionMode, 3> allStudentQuestionModes{
    StudentQuestionMode::skip, StudentQuestionMode::dim, StudentQuestionMode::show};

// "skip", "dim" or "show", the mode's form in files.
QString rawValue(StudentQuestionMode mode);
// Exact and case-sensitive.
std::optional<StudentQuestionMode> studentQuestionMode(QStringView raw);
QString displayName(StudentQuestionMode mode);

} // namespace quorb::lecture
