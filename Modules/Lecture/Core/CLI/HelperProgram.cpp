#include "HelperProgram.h"

#include "Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace quorb::lecture::HelperProgram {

QStringList folders() {
    QStringList list{QCoreApplication::applicationDirPath() + QStringLiteral("/../libexec")};
    if (const QString& helpers = Paths::buildTree().helpers; !helpers.isEmpty())
        list << helpers;
    return list;
}

std::optional<QString> find(const QString& name) {
    for (const QString& folder : folders()) {
        const QFileInfo file(QDir(folder).filePath(name));
        if (file.isFile() && file.isExecutable())
            return QDir::cleanPath(file.absoluteFilePath());
    }
    return std::nullopt;
}

} // namespace quorb::lecture::HelperProgram
