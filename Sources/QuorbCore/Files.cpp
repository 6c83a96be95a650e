#include "Files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorb::Files {

namespace {

bool writeAndSync(int fd, const QByteArray& bytes) {
    return writeAll(fd, bytes) && ::fsync(fd) == 0;
}

void run(const std::function<void()>& hook) {
    if (hook)
        hook();
}

// Moves `from` to `to` unless `to` exists: renameat2 with RENAME_NOREPLACE, else (where the file
// system refuses that flag) a hard link then the old name's removal, else (where it refuses links
// too) a name reserved with O_EXCL that the rename then takes over. -1 with errno EEXIST when the
// name is taken.
int moveNoReplace(const QByteArray& from, const QByteArray& to, const MoveCalls& calls) {
    const auto refused = [](int error) {
        return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EPERM ||
               error == ENOTTY;
    };
    if (calls.renameNoReplace(from.constData(), to.constData()) == 0)
        return 0;
    if (!refused(errno))
        return -1;
    if (calls.link(from.constData(), to.constData()) == 0) {
        // Should the old name stay, the copy is kept all the same; the write that follows a move
        // aside replaces the old name.
        ::unlink(from.constData());
        return 0;
    }
    if (!refused(errno) && errno != EMLINK && errno != EXDEV)
        return -1;
    const int reserved = ::open(to.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (reserved < 0)
        return -1;
    ::close(reserved);
    if (::rename(from.constData(), to.constData()) != 0) {
        const int error = errno;
        ::unlink(to.constData());
        errno = error;
        return -1;
    }
    return 0;
}

} // namespace

bool writeAtomically(const QString& path, const QByteArray& bytes,
                     const std::function<void()>& beforeReplace) {
    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = QFile::encodeName(
        info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('-') +
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());

    // Written unnamed first where the file system allows it; named just before the rename.
    bool written = false;
    int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (!writeAndSync(fd, bytes)) {
            ::close(fd);
            return false;
        }
        run(beforeReplace);
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        written = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, temporary.constData(),
                           AT_SYMLINK_FOLLOW) == 0;
        ::close(fd);
    }
    if (!written) {
        fd = ::open(temporary.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        written = writeAndSync(fd, bytes);
        written = ::close(fd) == 0 && written;
        if (written)
            run(beforeReplace);
    }
    if (!written || ::rename(temporary.constData(), target.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

int createExclusive(const QString& path, const QByteArray& contents) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(),
                          O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (!writeAll(fd, contents)) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int openForAppend(const QString& path, bool create) {
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking so that a FIFO planted at the name cannot hold the caller.
    const int fd = ::open(
        name.constData(),
        O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

Contents readRegular(const QString& path, qint64 limit) {
    // Non-blocking, so that a FIFO put at the name cannot hold the caller until a writer comes.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        return {errno == ELOOP ? Contents::Status::notAFile : Contents::Status::failed, {}};
    }
    Contents contents{Contents::Status::failed, {}};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return contents;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return {Contents::Status::notAFile, {}};
    }
    if (info.st_size <= limit) {
        QByteArray bytes;
        bytes.reserve(qsizetype(info.st_size));
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 || bytes.size() + n > limit)
                break;
            if (n == 0) {
                contents = {Contents::Status::read, std::move(bytes)};
                break;
            }
            bytes.append(buffer, qsizetype(n));
        }
    }
    ::close(fd);
    return contents;
}

MoveCalls systemMoveCalls() {
    return {[](const char* from, const char* to) {
                return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
            },
            [](const char* from, const char* to) { return ::link(from, to); }};
}

namespace {

// The aside name of `path` for the `attempt`th millisecond from `at`.
QString asideName(const QString& path, const QDateTime& at, int attempt) {
    return path + QStringLiteral(".damaged-") +
           at.addMSecs(attempt).toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
}

// Copies what the link at `from` leads to into a new private file `to`; the link stays.
// -1 with errno set (EEXIST when the name is taken).
int copyThroughLink(const QByteArray& from, const QByteArray& to) {
    // Non-blocking, so that a link to a FIFO cannot hold the caller.
    const int source = ::open(from.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (source < 0)
        return -1;
    struct stat info {};
    if (::fstat(source, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(source);
        errno = EINVAL;
        return -1;
    }
    const int target =
        ::open(to.constData(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0600);
    if (target < 0) {
        const int error = errno;
        ::close(source);
        errno = error;
        return -1;
    }
    int error = 0;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(source, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n > 0 && !writeAll(target, QByteArray::fromRawData(buffer, qsizetype(n)))))
            error = errno ? errno : EIO;
        if (n <= 0 || error)
            break;
    }
    if (!error && ::fsync(target) != 0)
        error = errno;
    ::close(source);
    ::close(target);
    if (error) {
        ::unlink(to.constData());
        errno = error;
        return -1;
    }
    return 0;
}

} // namespace

QString moveAside(const QString& path, const MoveCalls& calls, const QDateTime& at) {
    const QDateTime now = at.isValid() ? at.toUTC() : QDateTime::currentDateTimeUtc();
    const QByteArray from = QFile::encodeName(path);
    struct stat entry {};
    if (::lstat(from.constData(), &entry) != 0)
        return {};
    const bool link = S_ISLNK(entry.st_mode);
    if (!link && !S_ISREG(entry.st_mode)) {
        errno = S_ISDIR(entry.st_mode) ? EISDIR : EINVAL;
        return {};
    }
    // Another file moved aside in the same millisecond takes the next one.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString aside = asideName(path, now, attempt);
        const QByteArray to = QFile::encodeName(aside);
        if (link) {
            if (copyThroughLink(from, to) == 0)
                return aside;
        } else if (moveNoReplace(from, to, calls) == 0) {
            // Never through a link: one that took the file's place meanwhile keeps its target's
            // mode.
            makePrivate(aside);
            return aside;
        }
        if (errno != EEXIST)
            return {};
    }
    errno = EEXIST;
    return {};
}

bool makePrivate(const QString& path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool done = ::fchmod(fd, 0600) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return done;
}

void removeWithPrefix(const QString& folder, const QString& prefix) {
    const QDir dir(folder);
    if (prefix.isEmpty() || folder.isEmpty() || !dir.exists())
        return;
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // unlink never removes a folder, and removes a link rather than its target.
        if (name.startsWith(prefix))
            ::unlink(QFile::encodeName(dir.filePath(name)).constData());
    }
}

} // namespace quorb::Files
