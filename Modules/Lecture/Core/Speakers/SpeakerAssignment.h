#pragma once

#include <QString>

#include <optional>

namespace quorb::lecture {

// Who spoke during a stretch of audio, as far as the diarizer has told.
struct SpeakerAssignment {
    // The cluster that spoke most in the stretch; nothing when nobody did.
    std::optional<QString> clusterID;
    double confidence = 0;
    // The stretch ends no later than the processed audio plus the tolerance.
    bool isSettled = false;

    bool operator==(const SpeakerAssignment&) const = default;
};

} // namespace quorb::lecture
