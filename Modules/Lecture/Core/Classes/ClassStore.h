#pragma once

#include "ClassMemory.h"
#include "DetectionRecord.h"
#include "LectureClass.h"
#include "Speakers/VoiceProfile.h"

#include "Files.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <vector>

namespace quorb::lecture {

// Every class's data in private files under one root folder:
//   classes/<ID>/class.json, voices.json, memory.json, detections.json
// Synchronous and without a cache: every call reads or writes the disk. Reads never fail (a
// missing or damaged file gives an empty default); writes throw std::system_error for the file
// system's errors and std::invalid_argument for a value that cannot be written. Folders are
// 0700 and files 0600 from creation; every file is replaced atomically. Folders that are links
// (even to a folder of the user's own) or another user's are refused: the classes folder when the
// store is made and before voices are deleted, a class folder at every read, write and deletion
// of voices. A file that is a link is never read through.
//
// A file that exists but cannot be read or decoded is moved aside in its folder, as
// "<name>.damaged-<UTC time>", before it is first written over, so that an append or save after
// a failed read never loses what the file held.
class ClassStore {
public:
    using MoveCalls = Files::MoveCalls;
    static MoveCalls systemMoveCalls() { return Files::systemMoveCalls(); }

    // Makes "classes" under `root` private, creating it (and the root) when missing. Throws
    // std::system_error when that folder cannot be created.
    explicit ClassStore(QString root, MoveCalls moveCalls = systemMoveCalls());
    ClassStore(const ClassStore&) = delete;
    ClassStore& operator=(const ClassStore&) = delete;

    // The user's data folder for lecture data: the data folder + "/tembrel".
    static QString defaultRoot();

    const QString& root() const { return m_root; }
    QString classesDir() const;
    QString directory(const QUuid& classId) const;
    QString voicesPath(const QUuid& classId) const;
    QString memoryPath(const QUuid& classId) const;
    QString detectionsPath(const QUuid& classId) const;

    // Every class whose class.json decodes, sorted by name (localized, case-insensitive);
    // classes with equal names keep the folder listing's order.
    QList<LectureClass> list() const;
    std::optional<LectureClass> get(const QUuid& id) const;
    // A new class with a cleaned name, the current time and default settings, in a new folder.
    LectureClass create(const QString& name);
    // Writes class.json as given; the class's folder must exist.
    void save(const LectureClass& lectureClass);
    // Does nothing when the class cannot be read.
    void rename(const QUuid& id, const QString& name);
    // Removes the class's folder with everything in it; an absent folder is no error.
    void deleteClass(const QUuid& id);

    std::vector<VoiceProfile> loadProfiles(const QUuid& classId) const;
    // Creates the class's folder when absent.
    void saveProfiles(const std::vector<VoiceProfile>& profiles, const QUuid& classId);
    // Removes every voice file of every class folder: voices.json, its moved-aside copies and a
    // write's leftover temporary file. Goes on past a failure, and past a class folder it does
    // not use (nothing is removed there), then throws the first one.
    void deleteAllVoiceData();

    ClassMemory loadMemory(const QUuid& classId) const;
    // Creates the class's folder when absent.
    void saveMemory(const ClassMemory& memory, const QUuid& classId);

    QList<DetectionRecord> loadDetections(const QUuid& classId) const;
    // Reads the whole list, adds the record at the end and writes it back; the class's folder
    // must exist.
    void appendDetection(const DetectionRecord& record, const QUuid& classId);
    // Applies `change` to the first record with the id and writes the list back; an unknown id
    // writes nothing.
    void updateDetection(const QUuid& recordId, const QUuid& classId,
                         const std::function<void(DetectionRecord&)>& change);
    // Newest first: every record for a blank query, else those whose question, answer or asker
    // contains the trimmed query, ignoring case; at most `limit`.
    QList<DetectionRecord> searchDetections(const QString& query, const QUuid& classId,
                                            int limit) const;

    // Trimmed, at most 80 characters, "Untitled Class" when nothing is left.
    static QString cleanName(const QString& name);

private:
    void moveAside(const QString& path) const;
    template <class Reader>
    void replaceFile(const QString& path, const QByteArray& bytes, Reader readCurrent);

    QString m_root;
    MoveCalls m_moveCalls;
};

} // namespace quorb::lecture
