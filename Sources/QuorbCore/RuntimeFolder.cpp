/*
 * Each call goes through session(), where an unset and an empty variable both mean no runtime
 * folder: product() then falls back to the caches, holds() is false and problem() reports nothing.
 */
#include "RuntimeFolder.h"

#include "Paths.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace quorb::RuntimeFolder {

namespace {

QString session() {
    return qEnvironmentVariable("XDG_RUNTIME_DIR");
}

} // namespace

QString product() {
    const QString runtime = session();
    return runtime.isEmpty() ? Paths::caches()
                             : runtime + QLatin1Char('/') + QLatin1String(Paths::productFolder);
}

bool holds(const QString& path) {
    const QString runtime = session();
    // Compares text only, with the slash added: for /run/user/100, neither /run/user/1000/x nor
    // the folder itself counts as inside.
    return !runtime.isEmpty() && path.startsWith(runtime + QLatin1Char('/'));
}

std::optional<QString> problem() {
    const QString runtime = session();
    if (runtime.isEmpty())
        return std::nullopt;
    struct stat info {};
    // stat() follows symbolic links, so a link is judged by the type and owner of what it leads
    // to.
    if (::stat(QFile::encodeName(runtime).constData(), &info) != 0)
        return QStringLiteral("the runtime folder %1 cannot be used: %2")
            .arg(runtime, qt_error_string(errno));
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("the runtime folder %1 is not a folder").arg(runtime);
    if (info.st_uid != ::geteuid())
        return QStringLiteral("the runtime folder %1 belongs to another user (uid %2), not to "
                              "this one (uid %3); start quorb as the user it belongs to")
            .arg(runtime)
            .arg(info.st_uid)
            .arg(::geteuid());
    return std::nullopt;
}

} // namespace quorb::RuntimeFolder
