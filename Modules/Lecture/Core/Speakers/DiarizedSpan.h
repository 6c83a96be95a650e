#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace quorb::lecture {

// One stretch of speech a diarizer attributes to one anonymous speaker cluster.
struct DiarizedSpan {
    double start = 0; // seconds of audio in the listening run
    double end = 0;
    QString clusterID; // opaque, compared as a string
    std::optional<std::vector<float>> embedding;
    // The diarizer's quality score (higher is surer), when it gives one.
    std::optional<double> quality;

    // end - start, or 0 when that is negative or not a number.
    double duration() const;

    bool operator==(const DiarizedSpan&) const = default;
};

} // namespace quorb::lecture
