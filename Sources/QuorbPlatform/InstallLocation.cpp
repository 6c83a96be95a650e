/*
 * Tells an installed program from one run elsewhere by the folders around its executable.
 */
#include "InstallLocation.h"

#include "Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace quorb::InstallLocation {

QString desktopFile() {
    return QString::fromLatin1(Paths::bundleIdentifier) + QStringLiteral(".desktop");
}

bool contains(const QString& executableFolder, const QString& desktopFile) {
    const QDir bin(executableFolder);
    if (executableFolder.isEmpty() || bin.dirName() != QLatin1String("bin"))
        return false;
    // For "/opt/q/bin" this tests "/opt/q/bin/../share/applications/" plus the file name; a folder
    // of that name does not count.
    return QFileInfo(bin.filePath(QStringLiteral("../share/applications/") + desktopFile)).isFile();
}

bool current() {
    // Worked out on the first call and kept, so files added later are not noticed.
    static const bool installed = contains(QCoreApplication::applicationDirPath(), desktopFile());
    return installed;
}

} // namespace quorb::InstallLocation
