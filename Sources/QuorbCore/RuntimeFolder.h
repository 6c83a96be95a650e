#pragma once

#include <QString>

#include <optional>

namespace quorb {

// The session's runtime folder ($XDG_RUNTIME_DIR), where Quorb keeps its lock and the tools'
// working folder. Read from the environment on every call.
namespace RuntimeFolder {

// The product's folder in it, "$XDG_RUNTIME_DIR/quorb"; the user's cache folder
// (~/.cache/quorb) when the session has none. Never Qt's runtime location, which falls back to
// the shared /tmp.
QString product();
// Whether `path` lies inside the session's runtime folder.
bool holds(const QString& path);
// Why nothing may be made in the session's runtime folder: it is not a folder, or it belongs to
// another user than the effective one (root under `sudo -E` keeps the user's variable, and what
// it made there would shut the user out). nullopt when it can be used, or when there is none.
std::optional<QString> problem();

} // namespace RuntimeFolder

} // namespace quorb
