#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A link the user put there (a cache kept elsewhere) is used as it is: its target's mode
        // is the target owner's business, never changed through the link.
        struct stat entry {};
        struct stat target {};
        return ::lstat(name.constData(), &entry) == 0 && S_ISLNK(entry.st_mode) &&
               ::stat(name.constData(), &target) == 0 && S_ISDIR(target.st_mode) &&
               target.st_uid == ::geteuid();
    }
    struct stat info {};
    const bool done = ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() &&
                      ((info.st_mode & 077) == 0 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    return done;
}

void setBuildTree(BuildTree folders) {
    buildTreeFolders() = std::move(folders);
}

const BuildTree& buildTree() {
    return buildTreeFolders();
}

} // namespace quorb::Paths
