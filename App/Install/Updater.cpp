/*
 * Supplies a null updater, so callers must check before using it.
 */
#include "Updater.h"

namespace quorb {

std::unique_ptr<Updater> makeUpdater() {
    return nullptr;
}

} // namespace quorb
