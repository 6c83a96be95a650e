/*
 * Builds the shown text of a label and the placeholder for when no speaker is known.
 */
#include "SpeakerLabel.h"

namespace quorb::lecture {

QString SpeakerLabel::display() const {
    return isLowConfidence() ? name + QStringLiteral(" (?)") : name;
}

SpeakerLabel SpeakerLabel::unknown() {
    return SpeakerLabel{QStringLiteral("Unknown"), std::nullopt, std::nullopt, 0, false};
}

} // namespace quorb::lecture
