/*
 * Counts a session as busy in every state but idle and error.
 */
#include "SessionState.h"

namespace quorb::lecture {

bool SessionState::isBusy() const {
    return kind == Kind::starting || kind == Kind::listening || kind == Kind::stopping;
}

} // namespace quorb::lecture
