#pragma once

#include "Speakers/SpeakerRole.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorb::lecture {

// One question the Lecture module answered during a lecture.
struct DetectionRecord {
    QUuid id;
    QDateTime askedAt;
    // The speaker label's display text, or "Unknown".
    QString askedBy;
    std::optional<SpeakerRole> askedByRole;
    double speakerConfidence = 0;
    bool isStudentQuestion = false;
    QString question;
    QString answer;
    // Seconds from the question's origin to when the question, and the answer, were shown.
    std::optional<double> latencyToQuestion;
    std::optional<double> latencyToAnswer;
    bool dismissed = false;
    bool shown = false;
    // File name only of the lecture's transcript; empty when none was written.
    QString transcriptFile;
    // Stage name to seconds from the origin.
    std::optional<QMap<QString, double>> stages;

    // Optional fields without a value are left out. Non-finite numbers stay in the object; the
    // file writer refuses them.
    QJsonObject toJson() const;
    // Strict: the ten plain fields required; an optional one may be missing or null, but not of
    // another kind. Throws DecodeError.
    static DetectionRecord fromJson(const QJsonValue& value);

    bool operator==(const DetectionRecord&) const = default;
};

} // namespace quorb::lecture
