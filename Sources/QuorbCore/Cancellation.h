#pragma once

#include <QObject>

#include <exception>
#include <memory>

namespace quorb {

// Thrown by a task that stops because its token was cancelled. Never shown to the user.
struct Cancelled : std::exception {
    const char* what() const noexcept override { return "cancelled"; }
};

class CancelState : public QObject {
    Q_OBJECT
public:
    bool isCancelled() const { return m_cancelled; }
    void cancel();

Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
};

// A shared cancellation flag. Copies share one state; the owner of a loop cancels it,
// and every await in the loop wakes at once and ends with `Cancelled`.
class CancelToken {
public:
    CancelToken();

    void cancel() const { m_state->cancel(); }
    bool isCancelled() const { return m_state->isCancelled(); }
    void throwIfCancelled() const;

    // Emits `cancelled()` once, when the token is cancelled; use it as a connection context.
    CancelState* notifier() const { return m_state.get(); }

    // A token that is cancelled when this one is, and can also be cancelled on its own.
    CancelToken child() const;

private:
    std::shared_ptr<CancelState> m_state;
};

// A token that fires when either of the two does.
CancelToken either(const CancelToken& a, const CancelToken& b);

} // namespace quorb
