#pragma once

#include <QString>

namespace quorb::CacheFiles {

// Deletes every file in the product's cache folder whose name begins with `prefix`. A missing
// folder and failed deletions are ignored; a link is removed, never what it points to.
void removeWithPrefix(const QString& prefix);

} // namespace quorb::CacheFiles
