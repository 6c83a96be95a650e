#pragma once

namespace quorb::lecture {

// The island's haptic feedback. Linux desktops have no haptic touchpad interface, so there is
// nothing to perform; the Lecture setting still gates every request.
namespace Haptics {

enum class Pattern { generic, alignment, levelChange };

// The "haptics" setting, read anew on each call: on unless it is stored as false.
bool enabled();

} // namespace Haptics

} // namespace quorb::lecture
