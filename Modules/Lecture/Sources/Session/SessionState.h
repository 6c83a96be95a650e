#pragma once

#include <QString>

namespace quorb::lecture {

// Where a lecture session is in its listening cycle; `error` carries the message shown.
struct SessionState {
    enum class Kind { idle, starting, listening, stopping, error };

    Kind kind = Kind::idle;
    QString message; // only meaningful for `error`

    static SessionState idle() { return {}; }
    static SessionState starting() { return {Kind::starting, {}}; }
    static SessionState listening() { return {Kind::listening, {}}; }
    static SessionState stopping() { return {Kind::stopping, {}}; }
    static SessionState error(QString message) { return {Kind::error, std::move(message)}; }

    // Starting, listening or stopping.
    bool isBusy() const;

    friend bool operator==(const SessionState& a, const SessionState& b) {
        return a.kind == b.kind && (a.kind != Kind::error || a.message == b.message);
    }
};

} // namespace quorb::lecture
