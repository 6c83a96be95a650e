#pragma once

#include <QString>
#include <QUuid>

namespace quorb::lecture {

// What the user chose as the speaker of a transcript row.
struct SpeakerChoice {
    enum class Kind { profile, newStudent, teacher, notThisPerson };

    Kind kind = Kind::notThisPerson;
    QUuid profileID; // for `profile`
    QString name;    // for `newStudent`

    static SpeakerChoice profile(const QUuid& id) { return {Kind::profile, id, {}}; }
    static SpeakerChoice newStudent(QString name) {
        return {Kind::newStudent, {}, std::move(name)};
    }
    static SpeakerChoice teacher() { return {Kind::teacher, {}, {}}; }
    static SpeakerChoice notThisPerson() { return {}; }

    bool operator==(const SpeakerChoice&) const = default;
};

} // namespace quorb::lecture
