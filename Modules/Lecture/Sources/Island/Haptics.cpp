/*
 * Answers from the application settings whether haptic feedback may be requested.
 */
#include "Haptics.h"

#include "AppSettings.h"

namespace quorb::lecture::Haptics {

bool enabled() {
    return AppSettings::haptics();
}

} // namespace quorb::lecture::Haptics
