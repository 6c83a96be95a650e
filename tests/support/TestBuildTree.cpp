/*
 * Hands Paths the data, library and libexec folders that the build defines as macros.
 */
#include "TestBuildTree.h"

#include "Paths.h"

namespace quorb::test {

void useBuildTree() {
    Paths::setBuildTree({QStringLiteral(QUORB_BUILD_DATA_DIR), QStringLiteral(QUORB_BUILD_LIB_DIR),
                         QStringLiteral(QUORB_BUILD_LIBEXEC_DIR)});
}

} // namespace quorb::test
