/*
 * Counts what earlier use left on disk and words the result as one line. Voiceprints and questions
 * are summed over the classes the store lists, so a folder whose class.json does not decode adds
 * nothing. Notes come from a separate walk of the lectures folder.
 */
#include "LectureDataFound.h"

#include "ClassStore.h"

#include "Paths.h"

#include <QDirIterator>
#include <QFileInfo>

namespace quorb::lecture {

namespace {
// Zero takes the plural, which shows when only some counts are zero: "1 class, 0 voiceprints".
QString counted(int count, const char* singular, const char* plural) {
    return QString::number(count) + QLatin1Char(' ') +
           QLatin1String(count == 1 ? singular : plural);
}
} // namespace

QString LectureDataFound::summary() const {
    if (isEmpty())
        return QStringLiteral("No earlier lecture data found; starting fresh.");
    return QStringLiteral("Found your lecture data: ") + counted(classes, "class", "classes") +
           QStringLiteral(", ") + counted(voiceprints, "voiceprint", "voiceprints") +
           QStringLiteral(", ") + counted(questions, "saved question", "saved questions") +
           QStringLiteral(" and ") + counted(notes, "note", "notes") +
           QStringLiteral(" in Documents/Lectures.");
}

LectureDataFound LectureDataFound::find(const ClassStore& store, const QString& lectures) {
    LectureDataFound found;
    const QList<LectureClass> classes = store.list();
    found.classes = int(classes.size());
    for (const LectureClass& lectureClass : classes) {
        found.voiceprints += int(store.loadProfiles(lectureClass.id).size());
        found.questions += int(store.loadDetections(lectureClass.id).size());
    }
    // Hidden items count; links are not followed, so a loop of links cannot trap the walk.
    QDirIterator walk(lectures,
                      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    // A missing folder gives a walk without entries, so notes stays 0.
    while (walk.hasNext()) {
        walk.next();
        // The suffix is the text after the last dot, compared with case: "a.b.md" counts, "a.MD"
        // does not. Folders are not filtered out, so one named "x.md" counts as well.
        if (walk.fileInfo().suffix() == QLatin1String("md"))
            ++found.notes;
    }
    return found;
}

QString LectureDataFound::defaultLecturesFolder() {
    return Paths::documents() + QStringLiteral("/Lectures");
}

} // namespace quorb::lecture
