#pragma once

#include <QString>

#include <functional>

namespace quorb {

// What became of the secret store's prompts (to create or unlock a keyring, or to let an item be
// stored) that this process began. The secret store library keeps that to itself: a prompt the user
// dismissed ends its call with the same error as a store that failed at once, with success when the
// store answers in the shape the call expects, or never, when it answers in another. The prompt
// and its answer pass the process's shared session-bus connection, the one the library uses, where
// a filter notes them: the answer goes to the caller alone, so no other connection could see it.
namespace SecretPrompts {

// Starts noting prompts, once per process; false while there is no session bus. `changed` runs on
// the bus library's own thread each time a prompt begins or comes back dismissed.
bool watch(std::function<void()> changed);

// How many prompts this process began.
int begun();
// The unique bus name of the store whose prompt, begun by this process, came back dismissed;
// empty while none did.
QString dismissedBy();

} // namespace SecretPrompts

} // namespace quorb
