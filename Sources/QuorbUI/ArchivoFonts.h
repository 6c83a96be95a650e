#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorb {

// The static instances of the Archivo font that the build makes, one file per (weight, width)
// pair named "Archivo-<weight>-<width>.ttf", registered with the application's font database.
class ArchivoFonts {
public:
    struct Instance {
        int weight = 0;
        int width = 0;
        QString family;
        int faceWeight = 0; // the weight the font database gives the face
    };

    // The folders looked in, in order: the data folder beside the executable's, then, for a
    // program run from the build tree that named it (Paths::setBuildTree), the build tree's.
    static QStringList standardFolders();

    // Registers the instances of the first folder that holds any. Nothing when none does or
    // none of its files could be registered.
    static std::optional<ArchivoFonts> load(const QStringList& folders);

    // The fonts of the standard folders, loaded once on first use; null when there are none.
    // Needs a QGuiApplication.
    static const ArchivoFonts* shared();

    // Reads the system's font configuration, the slow part of the font database's first use,
    // so that the database fills quickly later. Any thread, before or after the
    // QGuiApplication.
    static void readSystemConfiguration();

    // Archivo at `size` logical pixels, from the instance nearest to (weight, width).
    QFont font(qreal size, qreal weight, qreal width) const;
    const Instance& nearest(qreal weight, qreal width) const;

    const QString& folder() const { return folder_; }
    const QList<Instance>& instances() const { return instances_; }

private:
    QString folder_;
    QList<Instance> instances_;
};

} // namespace quorb
