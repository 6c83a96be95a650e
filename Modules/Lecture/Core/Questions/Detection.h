#pragma once

#include <QString>

namespace quorb::lecture {

// One detection reply as read by the parser: never both flags true, texts tidied.
struct Detection {
    bool isQuestionToClass = false;
    // A student asked a factual question; never true together with `isQuestionToClass` once
    // parsed.
    bool isStudentQuestion = false;
    QString question;
    // At most `DetectionParser::maxAnswerCharacters` characters plus "…".
    QString answer;

    // Worth showing: a flag is set and both texts hold something besides white space.
    bool isActionable() const;

    friend bool operator==(const Detection&, const Detection&) = default;
};

} // namespace quorb::lecture
