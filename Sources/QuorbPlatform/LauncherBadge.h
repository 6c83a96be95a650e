#pragma once

#include "InstallLocation.h"

#include <QDBusConnection>
#include <QString>

namespace quorb {

// The count on the application's dock icon, sent as the launcher-entry "Update" signal that
// Linux docks read, keyed by the application's desktop file. Without a dock nobody listens
// and nothing fails.
class LauncherBadge {
public:
    explicit LauncherBadge(QDBusConnection bus = QDBusConnection::sessionBus(),
                           QString desktopFile = InstallLocation::desktopFile());

    // Shows `count` when it is 1 or more; hides the badge otherwise.
    void show(qint64 count);

private:
    QDBusConnection m_bus;
    QString m_appUri;
};

} // namespace quorb
