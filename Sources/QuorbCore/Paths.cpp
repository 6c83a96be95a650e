/*
 * Resolves the per-user folders from the desktop's standard locations, and creates and checks
 * folders with direct POSIX calls so that links, owners and mode bits can be judged. The checks
 * are layered: makeMissing creates, openOwnFolder opens and vets, and openPrivateFolder joins the
 * two and narrows the mode for the functions above it. Failures travel between these layers in
 * errno, so it is copied before a later call can overwrite it. Helper programs are looked up
 * beside the executable first, then in the process-wide build tree folders, which must be set
 * before the first lookup.
 */
#include "Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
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
    // A relative value is ignored, as the XDG rules ask: it would make the folder depend on the
    // working directory.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QLatin1Char('/') + name;
}

namespace {

// Creates the missing folders of `path`, each 0700; an existing folder is left alone. The error
// of the first that could not be made, else 0.
int makeMissing(const QString& path) {
    const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
    int failed = 0;
    // Each prefix that ends before a slash, then the whole path: "/a/b" makes "/a" at i = 2 and
    // "/a/b" at i = 4. Starting at 1 skips the empty name before the leading slash.
    for (qsizetype i = 1; i <= native.size(); ++i) {
        // EEXIST also comes back when a plain file has the name; openOwnFolder finds that out.
        // Only the first error is kept, since later ones usually just follow from it.
        if ((i == native.size() || native.at(i) == '/') &&
            ::mkdir(native.left(i).constData(), 0700) != 0 && errno != EEXIST && failed == 0)
            failed = errno;
    }
    return failed;
}

// Opens `path` as a folder of the user's own without following a link: -1 with `why` and errno
// set otherwise (ENOENT when nothing is there).
int openOwnFolder(const QString& path, QString& why) {
    const QByteArray name = QFile::encodeName(path);
    const auto refuse = [&](int error, const QString& reason) {
        why = path + reason;
        // Set last, because building the text above may change errno.
        errno = error;
        return -1;
    };
    // O_NOFOLLOW guards the last component only; links among the parent folders are still
    // followed.
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // With these flags a link may be reported as ENOTDIR too, so the entry itself is examined
        // to tell a link from a file.
        struct stat entry {};
        if (::lstat(name.constData(), &entry) == 0 && S_ISLNK(entry.st_mode))
            return refuse(ELOOP, QStringLiteral(" is a symbolic link"));
        if (error == ENOTDIR)
            return refuse(error, QStringLiteral(" is not a folder"));
        return refuse(error, QStringLiteral(": ") + qt_error_string(error));
    }
    // Asked of the descriptor, not the name, so the answer holds for the folder opened even if the
    // path is replaced meanwhile.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return refuse(error, QStringLiteral(": ") + qt_error_string(error));
    }
    if (info.st_uid != ::geteuid()) {
        ::close(fd);
        return refuse(EACCES, QStringLiteral(" belongs to another user"));
    }
    return fd;
}

} // namespace

void makeFolders(const QString& path) {
    makeMissing(path);
}

int openPrivateFolder(const QString& path, QString& why) {
    const int failed = makeMissing(path);
    const int fd = openOwnFolder(path, why);
    if (fd < 0) {
        // Nothing there because it could not be made: that is the reason to tell.
        if (errno == ENOENT && failed != 0) {
            why = path + QStringLiteral(" cannot be made: ") + qt_error_string(failed);
            errno = failed;
        }
        return -1;
    }
    struct stat info {};
    // Only the group and other bits count: 0750 & 077 leaves 050, so the mode becomes 0700, while
    // 0500 passes unchanged.
    if (::fstat(fd, &info) == 0 && ((info.st_mode & 077) == 0 || ::fchmod(fd, 0700) == 0))
        return fd;
    const int error = errno;
    ::close(fd);
    why = path + QStringLiteral(" cannot be made private: ") + qt_error_string(error);
    errno = error;
    return -1;
}

std::optional<QString> makePrivateFolder(const QString& path) {
    QString why;
    const int fd = openPrivateFolder(path, why);
    if (fd < 0)
        return why;
    ::close(fd);
    return std::nullopt;
}

std::optional<QString> folderProblem(const QString& path) {
    QString why;
    const int fd = openOwnFolder(path, why);
    if (fd >= 0) {
        ::close(fd);
        return std::nullopt;
    }
    // This is the errno openOwnFolder left, so no call that may change it can come between.
    if (errno == ENOENT)
        return std::nullopt;
    return why;
}

bool ensurePrivateFolder(const QString& path) {
    if (!makePrivateFolder(path))
        return true;
    // A link the user put there (a cache kept elsewhere) is used as it is: its target's mode is
    // the target owner's business, never changed through the link.
    const QByteArray name = QFile::encodeName(path);
    struct stat entry {};
    struct stat target {};
    // lstat looks at the link and stat at what it leads to, so a dangling link gives false.
    return ::lstat(name.constData(), &entry) == 0 && S_ISLNK(entry.st_mode) &&
           ::stat(name.constData(), &target) == 0 && S_ISDIR(target.st_mode) &&
           target.st_uid == ::geteuid();
}

void setBuildTree(BuildTree folders) {
    buildTreeFolders() = std::move(folders);
}

const BuildTree& buildTree() {
    return buildTreeFolders();
}

QStringList helperFolders() {
    QStringList list{QCoreApplication::applicationDirPath() + QStringLiteral("/../libexec")};
    if (const QString& helpers = buildTree().helpers; !helpers.isEmpty())
        list << helpers;
    return list;
}

std::optional<QString> helperProgram(const QString& name) {
    for (const QString& folder : helperFolders()) {
        const QFileInfo file(QDir(folder).filePath(name));
        // The first folder with a match wins. Cleaning turns "<prefix>/bin/../libexec/x" into
        // "<prefix>/libexec/x".
        if (file.isFile() && file.isExecutable())
            return QDir::cleanPath(file.absoluteFilePath());
    }
    return std::nullopt;
}

} // namespace quorb::Paths
