#pragma once

#include "GateOutcome.h"

#include <QString>

namespace quorb::lecture {

// What finally became of one detection request.
enum class DetectionOutcome {
    answered,
    noQuestion,
    duplicate,
    skippedStudent,
    superseded,
    unreadable,
    failed,
};

// The text written beside the transcript lines the request covered.
QString note(DetectionOutcome outcome);

// The word for the request's diagnostic log line.
QString logName(DetectionOutcome outcome);

// The outcome of a request whose reply the gate ignored.
DetectionOutcome outcomeOf(GateOutcome::Reason reason);

} // namespace quorb::lecture
