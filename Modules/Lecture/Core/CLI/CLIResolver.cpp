/*
 * Works out where a tool may be installed and picks the first path that passes a test; it also
 * builds a PATH value from the same usual folders. Both results go through withoutRepeats, so an
 * entry's first appearance fixes its rank. Only isExecutableFile asks the file system; the rest is
 * work on strings.
 */
#include "CLIResolver.h"

#include <QSet>

#include <sys/stat.h>
#include <unistd.h>

namespace quorb::lecture::CLIResolver {

namespace {

// Compares by text alone: /a, /b, /a becomes /a, /b, but /a and /a/ both stay.
QStringList withoutRepeats(const QStringList& items) {
    QStringList out;
    QSet<QString> seen;
    for (const QString& item : items) {
        if (item.isEmpty() || seen.contains(item))
            continue;
        seen.insert(item);
        out << item;
    }
    return out;
}

} // namespace

QStringList wellKnownDirectories(const QString& home) {
    return {
        home + QStringLiteral("/.local/bin"), QStringLiteral("/opt/homebrew/bin"),
        QStringLiteral("/usr/local/bin"),     home + QStringLiteral("/.npm-global/bin"),
        home + QStringLiteral("/.bun/bin"),   home + QStringLiteral("/.volta/bin"),
    };
}

QStringList candidates(const QString& name, const std::optional<QString>& override,
                       const QString& home, const std::optional<QString>& pathEnv) {
    QStringList list;
    // The override is the full path of the executable, so `name` is not appended. With home
    // /home/u, "~/bin/x" becomes /home/u/bin/x, because mid(1) keeps the slash; "~other/x" stays
    // as typed, and a blank override adds nothing. If it fails the test, resolve goes on to the
    // usual folders.
    if (override) {
        const QString trimmed = override->trimmed();
        if (trimmed == QLatin1String("~"))
            list << home;
        else if (trimmed.startsWith(QLatin1String("~/")))
            list << home + trimmed.mid(1);
        else if (!trimmed.isEmpty())
            list << trimmed;
    }
    for (const QString& folder : wellKnownDirectories(home))
        list << folder + QLatin1Char('/') + name;
    if (name == QLatin1String("claude"))
        list << home + QStringLiteral("/.claude/local/claude");
    const QStringList pieces =
        pathEnv.value_or(QString()).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& piece : pieces)
        list << piece + QLatin1Char('/') + name;
    return withoutRepeats(list);
}

bool isExecutableFile(const QString& path) {
    // A folder named like the tool must not hide a real tool further down the list.
    const QByteArray native = path.toLocal8Bit();
    struct stat info {};
    if (::stat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return ::access(native.constData(), X_OK) == 0;
}

std::optional<QString> resolve(const QString& name, const std::optional<QString>& override,
                               const QString& home, const std::optional<QString>& pathEnv,
                               const ExecutableTest& isExecutable) {
    for (const QString& candidate : candidates(name, override, home, pathEnv)) {
        if (isExecutable(candidate))
            return candidate;
    }
    return std::nullopt;
}

// With `existing` as /usr/bin:/usr/local/bin, the result is the six usual folders followed by
// /usr/bin; the repeated /usr/local/bin keeps its earlier place.
QString extendedPath(const QString& home, const std::optional<QString>& existing) {
    QStringList list = wellKnownDirectories(home);
    const QString rest = existing.value_or(QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin"));
    list << rest.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return withoutRepeats(list).join(QLatin1Char(':'));
}

} // namespace quorb::lecture::CLIResolver
