/*
 * Maps each question mode to its text in files and its label, and file text back to a mode.
 */
#include "StudentQuestionMode.h"

namespace quorb::lecture {

QString rawValue(StudentQuestionMode mode) {
    switch (mode) {
    case StudentQuestionMode::skip:
        return QStringLiteral("skip");
    case StudentQuestionMode::dim:
        return QStringLiteral("dim");
    // Shares the return after the switch, which also answers for a value outside the enum.
    case StudentQuestionMode::show:
        break;
    }
    return QStringLiteral("show");
}

std::optional<StudentQuestionMode> studentQuestionMode(QStringView raw) {
    // Compares with the written form itself, so a new mode must join allStudentQuestionModes to be
    // readable.
    for (const StudentQuestionMode mode : allStudentQuestionModes)
        if (raw == rawValue(mode))
            return mode;
    return std::nullopt;
}

QString displayName(StudentQuestionMode mode) {
    switch (mode) {
    case StudentQuestionMode::skip:
        return QStringLiteral("Skip");
    case StudentQuestionMode::dim:
        return QStringLiteral("Show Dimmed");
    case StudentQuestionMode::show:
        break;
    }
    return QStringLiteral("Show");
}

} // namespace quorb::lecture
