/*
 * Builds the path of the lectures folder, or of one class's folder inside it, and makes that
 * folder before opening it so the file manager has something to show.
 */
#include "TranscriptFolder.h"

#include "Paths.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace quorb::lecture::TranscriptFolder {

QString path(const std::optional<QString>& className) {
    QString folder = Paths::documents() + QStringLiteral("/Lectures");
    if (className)
        folder += QLatin1Char('/') + *className;
    return folder;
}

void open(const std::optional<QString>& className) {
    const QString folder = path(className);
    QDir().mkpath(folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace quorb::lecture::TranscriptFolder
