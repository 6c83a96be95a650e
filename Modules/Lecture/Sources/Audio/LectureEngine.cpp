/*
 * Finds the engine module on disk, loads it and keeps one engine for the whole process. required()
 * builds on shared(), which runs the folder search on its first call and remembers the outcome.
 * The search hands the path it finds to load(), which can also be called directly for a particular
 * file.
 */
#include "LectureEngine.h"

#include "Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <stdexcept>

namespace quorb::lecture {

namespace {
// Named with the interface's version: a module built against another one is refused, not
// called.
constexpr char entryName[] = "quorb_lecture_engine_1";

// Holds either an engine or the reason there is none.
struct Loaded {
    const LectureEngine* engine = nullptr;
    QString error;
};

Loaded loadFirst() {
    for (const QString& folder : LectureEngine::standardFolders()) {
        const QString path = QDir(folder).filePath(LectureEngine::fileName());
        if (!QFileInfo(path).isFile())
            continue;
        Loaded loaded;
        // The first folder that has the file decides: if that module fails to load, later folders
        // are not tried.
        loaded.engine = LectureEngine::load(path, &loaded.error);
        return loaded;
    }
    return {
        nullptr,
        QStringLiteral("the Lecture engine (%1) is not installed").arg(LectureEngine::fileName())};
}
} // namespace

QString LectureEngine::fileName() {
    return QStringLiteral("libquorb-lecture-engine.so");
}

QStringList LectureEngine::standardFolders() {
    // The path is relative to the executable, so the application object must exist before the
    // first search.
    QStringList folders{QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/quorb")};
    if (const QString& libraries = Paths::buildTree().libraries; !libraries.isEmpty())
        folders << libraries;
    return folders;
}

const LectureEngine* LectureEngine::load(const QString& path, QString* error) {
    // Never unloaded: the engine's objects and threads may outlive any one user.
    QLibrary library(path);
    if (!library.load()) {
        if (error)
            *error =
                QStringLiteral("the Lecture engine could not be loaded: ") + library.errorString();
        return nullptr;
    }
    const auto entry = reinterpret_cast<LectureEngineEntry>(library.resolve(entryName));
    // A missing symbol and an entry point that returns null end the same way, as a refused module
    // with the version message.
    const LectureEngine* engine = entry ? entry() : nullptr;
    if (!engine && error) {
        *error = QStringLiteral("the Lecture engine at %1 is of another version of quorb")
                     .arg(QDir::toNativeSeparators(path));
    }
    return engine;
}

const LectureEngine& LectureEngine::required() {
    QString why;
    if (const LectureEngine* engine = shared(&why))
        return *engine;
    throw std::runtime_error(why.toStdString());
}

const LectureEngine* LectureEngine::shared(QString* error) {
    // Initialized once even when several threads arrive together. A failure is kept too, so a
    // module installed later is not found until the process restarts, and the build tree must be
    // set before the first call.
    static const Loaded loaded = loadFirst();
    if (!loaded.engine && error)
        *error = loaded.error;
    return loaded.engine;
}

} // namespace quorb::lecture
