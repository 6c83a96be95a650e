#include "EngineFolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace quorb::lecture::EngineFolder {

QString location() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Not QStandardPaths::RuntimeLocation: without the variable it falls back to /tmp.
    const QString base =
        runtime.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                          : runtime;
    return base + QStringLiteral("/quorb/tembrel-engine");
}

QString make() {
    const QString path = location();
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    QString at;
    for (const QString& part : parts) {
        at += u'/' + part;
        ::mkdir(QFile::encodeName(at).constData(), 0700); // an existing folder is left alone
    }
    return path;
}

std::optional<QString> problem(const QString& path) {
    const QString prefix = QStringLiteral("the tools' folder ") + path;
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
    if ((info.st_mode & 07777) != 0700)
        return prefix + QStringLiteral(" is not private (mode %1)")
                            .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return std::nullopt;
}

} // namespace quorb::lecture::EngineFolder
