/*
 * Names, creates and checks the folder the tools run in. `make()` reports no failure itself, so
 * its path is fit for use only once `problem()` has returned nullopt for it.
 */
#include "EngineFolder.h"

#include "Paths.h"
#include "RuntimeFolder.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace quorb::lecture::EngineFolder {

QString location() {
    return RuntimeFolder::product() + QStringLiteral("/tembrel-engine");
}

QString make() {
    const QString path = location();
    // Nothing is made in another user's runtime folder; `problem()` says why.
    if (RuntimeFolder::holds(path) && RuntimeFolder::problem())
        return path;
    // An existing folder is left as it is: `problem()` refuses one that is not private.
    Paths::makeFolders(path);
    return path;
}

std::optional<QString> problem(const QString& path) {
    const QString prefix = QStringLiteral("the tools' folder ") + path;
    // The enclosing runtime folder is checked first, because a private folder inside an unfit one
    // is no use.
    if (RuntimeFolder::holds(path)) {
        if (const auto runtime = RuntimeFolder::problem())
            return prefix + QStringLiteral(" cannot be used: ") + *runtime;
    }
    // lstat looks at the link itself; stat would follow it and the link test below could never
    // match.
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return prefix + QStringLiteral(" cannot be used: ") +
               QString::fromLocal8Bit(std::strerror(errno));
    if (S_ISLNK(info.st_mode))
        return prefix + QStringLiteral(" is a link");
    if (!S_ISDIR(info.st_mode))
        return prefix + QStringLiteral(" is not a folder");
    if (info.st_uid != ::geteuid())
        return prefix + QStringLiteral(" belongs to another user");
    // The mask includes the setuid, setgid and sticky bits, so 01700 is refused as well as 0755,
    // which is reported as "mode 0755".
    if ((info.st_mode & 07777) != 0700)
        return prefix + QStringLiteral(" is not private (mode %1)")
                            .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return std::nullopt;
}

} // namespace quorb::lecture::EngineFolder
