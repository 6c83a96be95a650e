/*
 * Decides whether a reply is worth showing; trimming serves the test only, the texts stay
 * unchanged.
 */
#include "Detection.h"

#include "LectureText.h"

namespace quorb::lecture {

bool Detection::isActionable() const {
    return (isQuestionToClass || isStudentQuestion) && !LectureText::trimmed(question).isEmpty() &&
           !LectureText::trimmed(answer).isEmpty();
}

} // namespace quorb::lecture
