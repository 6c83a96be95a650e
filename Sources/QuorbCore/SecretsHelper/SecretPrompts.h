#pragma once

#include <QString>

namespace quorb {

// What became of the secret store's prompts (to create or unlock a keyring) that this process
// began. The secret store library keeps that to itself: a prompt the user dismissed ends its call
// with the same error as a store that failed at once. The prompt and its answer pass the
// process's shared session-bus connection, the one the library uses, where a filter notes them:
// the answer goes to the caller alone, so no other connection could see it. Any thread.
namespace SecretPrompts {

// Starts noting prompts, once per process; false while there is no session bus.
bool watch();

// The unique bus name of the store whose prompt, begun by this process since the last call,
// came back dismissed; empty when none did. Forgets what it noted.
QString takeDismissed();

} // namespace SecretPrompts

} // namespace quorb
