#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QString>

namespace quorb::test {

// Saves a picture of a control under the build folder (gallery/<name>.png) for a person to
// look at; the tests themselves only sample pixels.
inline void saveToGallery(const QImage& image, const QString& name) {
    const QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/gallery"));
    dir.mkpath(QStringLiteral("."));
    image.save(dir.filePath(name + QStringLiteral(".png")));
}

} // namespace quorb::test
