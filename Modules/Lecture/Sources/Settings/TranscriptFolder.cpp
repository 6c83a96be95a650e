/*
 * Builds each folder path from the one level above it, creates the folder if needed and hands it
 * to the desktop as a local file URL.
 */
#include "TranscriptFolder.h"

#include "Classes/LectureClass.h"
#include "Paths.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace quorb::lecture::TranscriptFolder {

namespace {

void openFolder(const QString& folder) {
    // Makes missing parents too and succeeds when the folder exists, so a repeated open changes
    // nothing on disk.
    QDir().mkpath(folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace

QString path() {
    return Paths::documents() + QStringLiteral("/Lectures");
}

QString path(const QString& classFolderName) {
    return path() + QLatin1Char('/') + classFolderName;
}

QString path(const LectureClass& lectureClass) {
    return path(lectureClass.folderName());
}

void open() {
    openFolder(path());
}

void open(const LectureClass& lectureClass) {
    openFolder(path(lectureClass));
}

} // namespace quorb::lecture::TranscriptFolder
