#pragma once

#include <optional>

namespace quorb {

// Whether the desktop shows tray items (QSystemTrayIcon::isSystemTrayAvailable()). Without a
// tray, nothing that lives there can bring the application back: closing the window quits,
// and texts that send the user to the tray send them elsewhere.
namespace SystemTray {

bool available();
// Tests pretend a desktop with or without a tray; nullopt gives back the desktop's answer.
void setAvailable(std::optional<bool> available);

} // namespace SystemTray

} // namespace quorb
