/*
 * Cancellation travels over Qt signals, from a token to those derived from it and never back. A
 * state emits only once, so child and either must check for a source that is already cancelled, as
 * a connection made then would never fire.
 */
#include "Cancellation.h"

namespace quorb {

void CancelState::cancel() {
    if (m_cancelled)
        return;
    // Set before emitting, so slots already see the cancelled state and a nested cancel returns
    // early.
    m_cancelled = true;
    Q_EMIT cancelled();
}

CancelToken::CancelToken()
    : m_state(std::make_shared<CancelState>()) {}

void CancelToken::throwIfCancelled() const {
    if (isCancelled())
        throw Cancelled{};
}

CancelToken CancelToken::child() const {
    CancelToken result;
    if (isCancelled()) {
        result.cancel();
        return result;
    }
    // The child's state is the context: the connection goes when the child does.
    QObject::connect(m_state.get(), &CancelState::cancelled, result.m_state.get(),
                     [state = result.m_state.get()] { state->cancel(); });
    return result;
}

CancelToken either(const CancelToken& a, const CancelToken& b) {
    CancelToken both = a.child();
    if (b.isCancelled()) {
        both.cancel();
        return both;
    }
    QObject::connect(b.notifier(), &CancelState::cancelled, both.notifier(),
                     [state = both.notifier()] { state->cancel(); });
    return both;
}

} // namespace quorb
