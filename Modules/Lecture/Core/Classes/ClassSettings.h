#pragma once

#include "ClassSlot.h"
#include "StudentQuestionMode.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>

namespace quorb::lecture {

// A class's settings. Read leniently: a damaged mode reads as dim, a damaged schedule as empty.
struct ClassSettings {
    StudentQuestionMode studentQuestionMode = StudentQuestionMode::dim;
    // The weekly class times, in the order the user arranged them.
    QList<ClassSlot> schedule;

    QJsonObject toJson() const;
    // Throws DecodeError only when the value is not an object.
    static ClassSettings fromJson(const QJsonValue& value);

    bool operator==(const ClassSettings&) const = default;
};

} // namespace quorb::lecture
