#pragma once

#include "ClassSettings.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

namespace quorb::lecture {

// A course the user attends: the unit of settings, class times, memory, voices and questions.
struct LectureClass {
    QUuid id;     // also names the class's folder in the store
    QString name; // cleaned by the store, not by the record
    QDateTime createdAt;
    ClassSettings settings;

    // The name as one safe folder name, for the class's transcripts: at most 80 characters and
    // 255 bytes, cut between characters.
    QString folderName() const;

    QJsonObject toJson() const;
    // Strict: all four keys required. Throws DecodeError.
    static LectureClass fromJson(const QJsonValue& value);

    bool operator==(const LectureClass&) const = default;
};

} // namespace quorb::lecture
