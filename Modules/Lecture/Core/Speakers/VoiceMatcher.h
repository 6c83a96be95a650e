#pragma once

#include "MatchPolicy.h"
#include "VoiceMatch.h"
#include "VoiceProfile.h"

#include <QDateTime>

#include <optional>
#include <vector>

namespace quorb::lecture {

namespace VoiceMatcher {

// Recognises `query` among `profiles`: the best similarity must reach the threshold and lead
// the runner-up by the margin (a single voice leads an absent one by best + 1).
VoiceMatch match(const std::vector<float>& query, const std::vector<VoiceProfile>& profiles,
                 const MatchPolicy& policy);
// The profile slowly adapted to new speech, or nothing when the speech is too short, too unsure
// or too unlike the saved voice.
std::optional<VoiceProfile> updated(const VoiceProfile& profile,
                                    const std::vector<float>& embedding, double seconds,
                                    double confidence, const MatchPolicy& policy,
                                    const QDateTime& now);
// `target` after taking in `source`, each weighted by its seconds (at least one).
VoiceProfile merge(const VoiceProfile& source, const VoiceProfile& target, const QDateTime& now);

} // namespace VoiceMatcher

} // namespace quorb::lecture
