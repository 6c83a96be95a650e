#pragma once

#include <QString>

namespace quorb::lecture {

class ClassStore;

// What is left from earlier use of the Lecture feature, and its one-line announcement.
struct LectureDataFound {
    int classes = 0;
    int voiceprints = 0; // summed over the listed classes
    int questions = 0;   // recorded questions, summed over the listed classes
    int notes = 0;       // ".md" items anywhere under the lectures folder

    bool isEmpty() const {
        return classes == 0 && voiceprints == 0 && questions == 0 && notes == 0;
    }
    QString summary() const;

    // The counts as they stand on disk; never fails.
    static LectureDataFound find(const ClassStore& store, const QString& lectures);
    // Where the transcripts are written: the desktop's Documents folder + "/Lectures".
    static QString defaultLecturesFolder();

    bool operator==(const LectureDataFound&) const = default;
};

} // namespace quorb::lecture
