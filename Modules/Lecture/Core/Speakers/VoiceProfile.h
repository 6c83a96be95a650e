#pragma once

#include "SpeakerRole.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <vector>

namespace quorb::lecture {

// A saved voice of a class: one element of its voices.json.
struct VoiceProfile {
    QUuid id;
    QString name;
    SpeakerRole role = SpeakerRole::student;
    // Unit length when made or changed here; taken as stored when read from a file.
    std::vector<float> embedding;
    double sampleSeconds = 0;
    QDateTime createdAt;
    QDateTime updatedAt;

    // Normalises the embedding and dates both times `now`.
    static VoiceProfile make(const QUuid& id, const QString& name, SpeakerRole role,
                             const std::vector<float>& embedding, double sampleSeconds,
                             const QDateTime& now);

    // All seven keys. A non-finite number stays in the object; the file writer refuses it.
    QJsonObject toJson() const;
    // Strict: every key required with a value of its kind. Throws DecodeError.
    static VoiceProfile fromJson(const QJsonValue& value);

    bool operator==(const VoiceProfile&) const = default;
};

} // namespace quorb::lecture
