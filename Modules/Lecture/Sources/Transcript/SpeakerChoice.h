#pragma once

#include <QString>
#include <QUuid>

namespace quorb::lecture {

// Who the user says spoke a transcript row.
struct SpeakerChoice {
    enum class Kind {
        profile,    // a saved voice: `profileID`
        newStudent, // a new student: `name`
        teacher,
        notThisPerson // the row's voice is not the person it was matched to
    };

    Kind kind = Kind::teacher;
    QUuid profileID;
    QString name;

    static SpeakerChoice profile(const QUuid& id) { return {Kind::profile, id, {}}; }
    static SpeakerChoice newStudent(const QString& name) { return {Kind::newStudent, {}, name}; }
    static SpeakerChoice teacher() { return {Kind::teacher, {}, {}}; }
    static SpeakerChoice notThisPerson() { return {Kind::notThisPerson, {}, {}}; }

    bool operator==(const SpeakerChoice&) const = default;
};

} // namespace quorb::lecture
