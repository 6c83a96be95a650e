/*
 * Turns a raw engine reply into a show or ignore outcome, stopping at the first check that fails.
 * The duplicate check comes last, so it only sees complete questions.
 */
#include "QuestionGate.h"

#include "DetectionParser.h"

namespace quorb::lecture::QuestionGate {

GateOutcome evaluate(const QString& raw, QuestionDeduplicator& dedup, const QDateTime& now) {
    using Reason = GateOutcome::Reason;
    std::optional<Detection> detection = DetectionParser::parse(raw);
    if (!detection)
        return GateOutcome::ignore(Reason::malformedJSON);
    if (!detection->isQuestionToClass && !detection->isStudentQuestion)
        return GateOutcome::ignore(Reason::notAQuestionToClass);
    if (!detection->isActionable())
        return GateOutcome::ignore(Reason::missingQuestionOrAnswer);
    if (dedup.isDuplicate(detection->question, now))
        return GateOutcome::ignore(Reason::duplicate);
    // Must precede the move below, which may leave the question text empty.
    dedup.registerQuestion(detection->question, now);
    return GateOutcome::show(std::move(*detection));
}

} // namespace quorb::lecture::QuestionGate
