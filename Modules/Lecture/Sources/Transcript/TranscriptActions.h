#pragma once

#include "SpeakerChoice.h"
#include "Speakers/VoiceProfile.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace quorb::lecture {

// What the transcript window reports and asks for; it never changes the feed itself.
struct TranscriptActions {
    // The saved voices to offer, asked afresh each time a speaker menu opens.
    std::function<std::vector<VoiceProfile>()> profiles;
    std::function<void(qint64 rowID, const SpeakerChoice& choice)> onLabel;
    std::function<void(qint64 rowID)> onAnswer;
    // A new student's name; nothing when cancelled or blank. A modal dialog unless replaced.
    std::function<std::optional<QString>()> askName;
};

} // namespace quorb::lecture
