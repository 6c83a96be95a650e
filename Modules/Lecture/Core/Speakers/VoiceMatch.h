#pragma once

#include <QUuid>

#include <optional>

namespace quorb::lecture {

// The answer of matching an embedding against the saved voices.
struct VoiceMatch {
    // The recognised voice, only when confident.
    std::optional<QUuid> profileID;
    // The best similarity found, also when not confident; 0 with no voices.
    double similarity = 0;
    bool isConfident = false;

    bool operator==(const VoiceMatch&) const = default;
};

} // namespace quorb::lecture
