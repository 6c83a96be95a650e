#pragma once

namespace quorb::desk {

// The keys the compose field offers its owner before handling them itself.
enum class ComposeKey { up, down, tab, enter, escape };

} // namespace quorb::desk
