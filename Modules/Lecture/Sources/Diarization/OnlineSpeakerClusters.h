#pragma once

#include <vector>

namespace quorb::lecture {

// Speakers found so far in one stream, each the running mean of its voiceprints. A voiceprint
// joins the most similar speaker by cosine when it is close enough; otherwise it starts a new
// speaker, unless it is too short to be trusted, when it joins the closest one unchanged.
class OnlineSpeakerClusters {
public:
    explicit OnlineSpeakerClusters(double threshold = 0.5);

    // The speaker index for the voiceprint; `weight` is how much speech it stands for (frames).
    int assign(const std::vector<float>& voiceprint, double weight, bool trusted);
    // The index assign() would give, changing nothing; -1 when there is no speaker yet.
    int closest(const std::vector<float>& voiceprint) const;
    int count() const { return int(m_centroids.size()); }
    void reset();

    static double cosine(const std::vector<float>& a, const std::vector<float>& b);

private:
    double m_threshold;
    std::vector<std::vector<double>> m_sums;
    std::vector<std::vector<float>> m_centroids;
};

} // namespace quorb::lecture
