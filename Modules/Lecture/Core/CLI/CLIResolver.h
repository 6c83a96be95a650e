#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quorb::lecture {

// Where an AI tool's executable is looked for.
namespace CLIResolver {

using ExecutableTest = std::function<bool(const QString& path)>;

// The usual install folders, in order; `home` is joined as given.
QStringList wellKnownDirectories(const QString& home);
// The paths to try, in order, each once: the override, the usual folders, claude's own local
// install, then PATH.
QStringList candidates(const QString& name, const std::optional<QString>& override,
                       const QString& home, const std::optional<QString>& pathEnv);
// True for a regular file, or a link to one, that this process may execute.
bool isExecutableFile(const QString& path);
// The first candidate that passes `isExecutable`; testing stops there.
std::optional<QString> resolve(const QString& name, const std::optional<QString>& override,
                               const QString& home, const std::optional<QString>& pathEnv,
                               const ExecutableTest& isExecutable = isExecutableFile);
// A PATH value: the usual folders, then `existing` (the system folders when absent).
QString extendedPath(const QString& home, const std::optional<QString>& existing);

} // namespace CLIResolver

} // namespace quorb::lecture
