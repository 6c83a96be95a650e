/*
 * Passes both lookups on to `Paths`, which holds the actual search rules.
 */
#include "HelperProgram.h"

#include "Paths.h"

namespace quorb::lecture::HelperProgram {

QStringList folders() {
    return Paths::helperFolders();
}

std::optional<QString> find(const QString& name) {
    return Paths::helperProgram(name);
}

} // namespace quorb::lecture::HelperProgram
