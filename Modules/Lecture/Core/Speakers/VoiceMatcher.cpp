/*
 * Recognises a saved voice by cosine similarity, adapts it to new speech and folds two voices into
 * one. No state is kept: updated and merge return changed copies, and the caller puts them in
 * place of the old profile. Their weights come from seconds of speech, so a voice with much speech
 * behind it moves little.
 */
#include "VoiceMatcher.h"

#include "VectorMath.h"

#include <algorithm>
#include <cmath>

namespace quorb::lecture::VoiceMatcher {

VoiceMatch match(const std::vector<float>& query, const std::vector<VoiceProfile>& profiles,
                 const MatchPolicy& policy) {
    struct Score {
        QUuid id;
        double similarity;
    };
    std::vector<Score> scores;
    scores.reserve(profiles.size());
    for (const VoiceProfile& profile : profiles)
        scores.push_back({profile.id, VectorMath::cosine(query, profile.embedding)});
    if (scores.empty())
        return {};
    // A NaN orders like the lowest value, so it never displaces a real score.
    const auto higher = [](const Score& a, const Score& b) {
        // A raw NaN would compare false both ways and break the strict weak ordering that
        // stable_sort needs.
        const double x = std::isnan(a.similarity) ? -INFINITY : a.similarity;
        const double y = std::isnan(b.similarity) ? -INFINITY : b.similarity;
        return x > y;
    };
    std::stable_sort(scores.begin(), scores.end(), higher);
    const Score& best = scores.front();
    if (!(best.similarity >= policy.matchThreshold))
        return {std::nullopt, best.similarity, false};
    const double runnerUp = scores.size() > 1 ? scores[1].similarity : -1.0;
    // With matchThreshold 0.7 and margin 0.1, scores of 0.82 and 0.75 are only 0.07 apart, so
    // neither voice is chosen.
    if (best.similarity - runnerUp >= policy.margin)
        return {best.id, best.similarity, true};
    return {std::nullopt, best.similarity, false};
}

std::optional<VoiceProfile> updated(const VoiceProfile& profile,
                                    const std::vector<float>& embedding, double seconds,
                                    double confidence, const MatchPolicy& policy,
                                    const QDateTime& now) {
    const double similarity = VectorMath::cosine(embedding, profile.embedding);
    if (!(similarity >= policy.updateThreshold) || !(confidence >= policy.minUpdateConfidence) ||
        !(seconds >= policy.minUpdateSeconds))
        return std::nullopt;
    // 10 s of new speech on 190 s saved weigh 0.05. On 10 s saved they would weigh 0.5, and there
    // the cap keeps one span from taking over a young profile.
    double weight = seconds / (profile.sampleSeconds + seconds);
    if (weight > policy.maxUpdateWeight)
        weight = policy.maxUpdateWeight;
    VoiceProfile result = profile;
    result.embedding = VectorMath::blend(profile.embedding, 1.0 - weight,
                                         VectorMath::normalized(embedding), weight);
    result.sampleSeconds = profile.sampleSeconds + seconds;
    result.updatedAt = now;
    return result;
}

VoiceProfile merge(const VoiceProfile& source, const VoiceProfile& target, const QDateTime& now) {
    // A profile with 0 s counts as 1 in the blend, which keeps the sum of the weights above 0;
    // sampleSeconds below adds the real values.
    const double targetWeight = std::max(1.0, target.sampleSeconds);
    const double sourceWeight = std::max(1.0, source.sampleSeconds);
    VoiceProfile result = target;
    result.embedding =
        VectorMath::blend(target.embedding, targetWeight, source.embedding, sourceWeight);
    result.sampleSeconds = target.sampleSeconds + source.sampleSeconds;
    result.updatedAt = now;
    return result;
}

} // namespace quorb::lecture::VoiceMatcher
