#pragma once

#include <QString>

namespace quorb::lecture {

// The meaning of one output line of the persistent claude process.
struct ClaudeStreamEvent {
    enum class Kind { delta, result, ignore };

    static ClaudeStreamEvent delta(QString text) { return {Kind::delta, std::move(text), false}; }
    static ClaudeStreamEvent result(QString text, bool isError) {
        return {Kind::result, std::move(text), isError};
    }
    static ClaudeStreamEvent ignore() { return {Kind::ignore, {}, false}; }

    Kind kind = Kind::ignore;
    // delta: a non-empty piece of the reply; result: the final text ("" when none).
    QString text;
    // result: the turn failed.
    bool isError = false;

    friend bool operator==(const ClaudeStreamEvent&, const ClaudeStreamEvent&) = default;
};

} // namespace quorb::lecture
