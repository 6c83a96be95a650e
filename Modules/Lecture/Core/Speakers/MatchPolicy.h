#pragma once

namespace quorb::lecture {

// Thresholds of recognising and adapting saved voices.
struct MatchPolicy {
    // Least cosine similarity for an embedding to be recognised as a saved voice.
    double matchThreshold = 0.6;
    // Least lead of the best similarity over the second best.
    double margin = 0.05;
    // Least similarity of new speech to a saved voice for adapting that voice.
    double updateThreshold = 0.75;
    // Least diarizer quality of the speech for adapting.
    double minUpdateConfidence = 0.8;
    // Least length of the speech, in seconds, for adapting.
    double minUpdateSeconds = 2.0;
    // Greatest weight one piece of speech gets when adapting.
    double maxUpdateWeight = 0.1;

    bool operator==(const MatchPolicy&) const = default;
};

} // namespace quorb::lecture
