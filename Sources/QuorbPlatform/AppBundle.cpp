/*
 * Derives the application's folder from the executable's path; locate and isBundle look only at
 * the names in it.
 */
#include "AppBundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace quorb::AppBundle {

QString locate(const QString& executableFolder) {
    // Cleaning drops a trailing slash, which would otherwise leave the file name empty:
    // "/x/Quorb.app/bin/" must give "/x/Quorb.app".
    const QString folder = QDir::cleanPath(executableFolder);
    const QFileInfo info(folder);
    if (info.fileName() == QLatin1String("bin"))
        return info.path();
    return folder;
}

bool isBundle(const QString& folder) {
    return QFileInfo(QDir::cleanPath(folder)).suffix() == QLatin1String("app");
}

QString current() {
    return locate(QCoreApplication::applicationDirPath());
}

} // namespace quorb::AppBundle
