#pragma once

#include <QString>

#include <optional>

namespace quorb::lecture {

// The private folder the AI tools run in. /tmp is shared on Linux, so it lies in the user's
// runtime folder (or cache folder when there is none), and it is checked before every use.
namespace EngineFolder {

// $XDG_RUNTIME_DIR/quorb/tembrel-engine, else ~/.cache/quorb/tembrel-engine.
QString location();
// Creates the missing folders of `location()` with mode 0700 (an existing one is left as it
// is; nothing is made in a runtime folder of another user's) and returns it; a failure shows up
// in `problem()`.
QString make();
// Why `path` must not be used: unless it is a real folder (not a link) of this user with mode
// 0700, in a runtime folder of this user's. nullopt when it is fine.
std::optional<QString> problem(const QString& path);

} // namespace EngineFolder

} // namespace quorb::lecture
