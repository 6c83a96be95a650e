/*
 * Turns the outcome of a detection request into fixed wording for the transcript or the log, and
 * maps the gate's reason for ignoring a reply onto such an outcome. An ignored reply goes through
 * outcomeOf first, and its result then suits note and logName alike. The functions keep no state,
 * and their switches have no default label, so a compiler that warns about unhandled enumerators
 * points here when one is added.
 */
#include "DetectionOutcome.h"

namespace quorb::lecture {

QString note(DetectionOutcome outcome) {
    switch (outcome) {
    case DetectionOutcome::answered:
        return QStringLiteral("answered");
    case DetectionOutcome::noQuestion:
        return QStringLiteral("asked: no question here");
    case DetectionOutcome::duplicate:
        return QStringLiteral("asked: already answered");
    case DetectionOutcome::skippedStudent:
        return QStringLiteral("asked: student question, skipped");
    case DetectionOutcome::superseded:
        return QStringLiteral("asked: a newer question was shown");
    case DetectionOutcome::unreadable:
        return QStringLiteral("asked: reply unreadable");
    case DetectionOutcome::failed:
        return QStringLiteral("request failed");
    }
    // Reached only by a value outside the enumerators, since each of those returns above.
    return {};
}

QString logName(DetectionOutcome outcome) {
    switch (outcome) {
    case DetectionOutcome::answered:
        return QStringLiteral("answered");
    case DetectionOutcome::noQuestion:
        return QStringLiteral("no-question");
    case DetectionOutcome::duplicate:
        return QStringLiteral("duplicate");
    case DetectionOutcome::skippedStudent:
        return QStringLiteral("skipped-student");
    case DetectionOutcome::superseded:
        return QStringLiteral("superseded");
    case DetectionOutcome::unreadable:
        return QStringLiteral("unreadable");
    case DetectionOutcome::failed:
        return QStringLiteral("failed");
    }
    return {};
}

// Yields only unreadable, duplicate or noQuestion; the other outcomes do not stem from an ignored
// reply.
DetectionOutcome outcomeOf(GateOutcome::Reason reason) {
    switch (reason) {
    case GateOutcome::Reason::malformedJSON:
        return DetectionOutcome::unreadable;
    case GateOutcome::Reason::duplicate:
        return DetectionOutcome::duplicate;
    // Either way there is nothing to show, so a set flag with a blank answer is reported like no
    // flag at all.
    case GateOutcome::Reason::notAQuestionToClass:
    case GateOutcome::Reason::missingQuestionOrAnswer:
        return DetectionOutcome::noQuestion;
    }
    return DetectionOutcome::noQuestion;
}

} // namespace quorb::lecture
