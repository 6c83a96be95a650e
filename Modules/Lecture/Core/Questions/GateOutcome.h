#pragma once

#include "Detection.h"

namespace quorb::lecture {

// Whether a finished detection reply is shown, and why not when it is not.
struct GateOutcome {
    enum class Kind { show, ignore };

    enum class Reason {
        // The reply holds no readable detection object.
        malformedJSON,
        // Neither flag is true.
        notAQuestionToClass,
        // A flag is set but the question or the answer is blank.
        missingQuestionOrAnswer,
        // The question was already handled within the window.
        duplicate,
    };

    Kind kind = Kind::ignore;
    // The detection to show; meaningful for `show` only.
    Detection detection;
    // Meaningful for `ignore` only.
    Reason reason = Reason::malformedJSON;

    static GateOutcome show(Detection detection) {
        return {Kind::show, std::move(detection), Reason::malformedJSON};
    }
    static GateOutcome ignore(Reason reason) { return {Kind::ignore, {}, reason}; }

    friend bool operator==(const GateOutcome& a, const GateOutcome& b) {
        if (a.kind != b.kind)
            return false;
        return a.kind == Kind::show ? a.detection == b.detection : a.reason == b.reason;
    }
};

} // namespace quorb::lecture
