#pragma once

#include <QString>

namespace quorb {

// Whether the program runs from where it was installed: an executable in <prefix>/bin with the
// application's desktop file in <prefix>/share/applications. Desktop services (notifications)
// know the application only then.
namespace InstallLocation {

// The application's desktop file name, which desktop services know it by.
QString desktopFile();

bool contains(const QString& executableFolder, const QString& desktopFile);
// For this process, with the application's own desktop file.
bool current();

} // namespace InstallLocation

} // namespace quorb
