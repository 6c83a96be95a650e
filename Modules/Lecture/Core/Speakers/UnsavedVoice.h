#pragma once

#include <QString>

namespace quorb::lecture {

// A voice heard in the lecture that no saved voiceprint claims.
struct UnsavedVoice {
    QString clusterID;
    // "Student <n>", or "Speaker <n>" while the teacher is being learned.
    QString label;
    // Seconds of speech in the cluster's voiceprint.
    double seconds = 0;

    bool operator==(const UnsavedVoice&) const = default;
};

} // namespace quorb::lecture
