/*
 * Lists candidates by wildcard, then deletes those that really begin with the prefix.
 */
#include "CacheFiles.h"

#include "Paths.h"

#include <QDir>
#include <QFile>

namespace quorb::CacheFiles {

void removeWithPrefix(const QString& prefix) {
    const QDir folder(Paths::caches());
    // An empty prefix would match every file in the folder.
    if (prefix.isEmpty() || !folder.exists())
        return;
    const auto names =
        folder.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::System | QDir::Hidden);
    for (const QString& name : names) {
        // The filter ignores case and reads * or ? in the prefix as wildcards.
        if (name.startsWith(prefix))
            QFile::remove(folder.filePath(name));
    }
}

} // namespace quorb::CacheFiles
