/*
 * Answers whether a tray exists from a process-wide override if one is set, otherwise by asking Qt
 * on each call.
 */
#include "SystemTray.h"

#include <QSystemTrayIcon>

namespace quorb::SystemTray {

namespace {
std::optional<bool>& pretended() {
    static std::optional<bool> value;
    return value;
}
} // namespace

bool available() {
    if (pretended())
        return *pretended();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void setAvailable(std::optional<bool> available) {
    pretended() = available;
}

} // namespace quorb::SystemTray
