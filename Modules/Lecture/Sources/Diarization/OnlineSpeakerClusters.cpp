/*
 * Groups voiceprints into speakers as they arrive. assign() finds the closest centroid, then joins
 * it, adds a new speaker or only reports the match; sums and centroids grow in step, and a
 * speaker's index is its place in both.
 */
#include "OnlineSpeakerClusters.h"

#include <cmath>

namespace quorb::lecture {

OnlineSpeakerClusters::OnlineSpeakerClusters(double threshold)
    : m_threshold(threshold) {}

double OnlineSpeakerClusters::cosine(const std::vector<float>& a, const std::vector<float>& b) {
    // Prints of different length, empty or all zero score 0 rather than failing.
    if (a.size() != b.size() || a.empty())
        return 0;
    double dot = 0, na = 0, nb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += double(a[i]) * double(b[i]);
        na += double(a[i]) * double(a[i]);
        nb += double(b[i]) * double(b[i]);
    }
    if (na <= 0 || nb <= 0)
        return 0;
    return dot / std::sqrt(na * nb);
}

int OnlineSpeakerClusters::closest(const std::vector<float>& voiceprint) const {
    int best = -1;
    // Lower than a cosine can be, so the first speaker is taken; on a tie the lower index stays.
    double bestScore = -2;
    for (std::size_t i = 0; i < m_centroids.size(); ++i) {
        const double score = cosine(voiceprint, m_centroids[i]);
        if (score > bestScore) {
            bestScore = score;
            best = int(i);
        }
    }
    return best;
}

int OnlineSpeakerClusters::assign(const std::vector<float>& voiceprint, double weight,
                                  bool trusted) {
    const int best = closest(voiceprint);
    const bool joins =
        best >= 0 && cosine(voiceprint, m_centroids[std::size_t(best)]) >= m_threshold;
    // An untrusted print gets the closest speaker even below the threshold, but with no speakers
    // yet it still founds one.
    if (best >= 0 && !trusted)
        return best;
    if (!joins) {
        m_sums.emplace_back(voiceprint.size(), 0.0);
        m_centroids.emplace_back(voiceprint.size(), 0.0f);
    }
    const std::size_t index = joins ? std::size_t(best) : m_centroids.size() - 1;
    // Voiceprints are compared by direction: each adds its unit vector, weighted.
    double norm = 0;
    for (float v : voiceprint)
        norm += double(v) * double(v);
    norm = std::sqrt(norm);
    auto& sum = m_sums[index];
    // With weight 10, the print (3, 4) adds (6, 8). The sum is never divided, since cosine ignores
    // length.
    for (std::size_t i = 0; i < sum.size() && norm > 0; ++i)
        sum[i] += weight * double(voiceprint[i]) / norm;
    for (std::size_t i = 0; i < sum.size(); ++i)
        m_centroids[index][i] = float(sum[i]);
    return int(index);
}

void OnlineSpeakerClusters::reset() {
    m_sums.clear();
    m_centroids.clear();
}

} // namespace quorb::lecture
