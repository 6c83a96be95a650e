#pragma once

#include "SpeakerRole.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace quorb::lecture {

// What a transcript line says about its speaker.
struct SpeakerLabel {
    QString name;
    std::optional<SpeakerRole> role;
    // The saved voice the label comes from, when the speaker's cluster is mapped to one.
    std::optional<QUuid> profileID;
    // 0 to 1; stored as given.
    double confidence = 0;
    // The diarizer had processed the audio under the line when the label was made.
    bool isSettled = false;

    static constexpr double lowConfidenceLimit = 0.6;

    // Strictly below the limit; a NaN confidence is not low.
    bool isLowConfidence() const { return confidence < lowConfidenceLimit; }
    // The name, with " (?)" when the attribution is unsure.
    QString display() const;

    static SpeakerLabel unknown();

    bool operator==(const SpeakerLabel&) const = default;
};

} // namespace quorb::lecture
