#pragma once

namespace quorb::lecture {

// The island's states, in the order the controller compares them to pick its opening or closing
// animation.
enum class IslandPhase { idle, peek, compact, input, expanded };

} // namespace quorb::lecture
