#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace quorb::Paths {

namespace {
BuildTree& buildTreeFolders() {
    static BuildTree folders;
    return folders;
}

QString location(QStandardPaths::StandardLocation where) {
    return QStandardPaths::writableLocation(where);
}
} // namespace

QString applicationSupport() {
    return location(QStandardPaths::GenericDataLocation);
}

QString caches() {
    return location(QStandardPaths::GenericCacheLocation) + QLatin1Char('/') +
           QLatin1String(productFolder);
}

QString config() {
    return location(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
           QLatin1String(productFolder);
}

QString documents() {
    return location(QStandardPaths::DocumentsLocation);
}

QString logs(const QString& name) {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QLatin1Char('/') + name;
}

bool ensurePrivateFolder(const QString& path) {
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
}

void setBuildTree(BuildTree folders) {
    buildTreeFolders() = std::move(folders);
}

const BuildTree& buildTree() {
    return buildTreeFolders();
}

} // namespace quorb::Paths
