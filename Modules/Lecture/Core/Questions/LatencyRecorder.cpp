#include "LatencyRecorder.h"

#include <algorithm>
#include <cmath>

namespace quorb::lecture {

void LatencyRecorder::record(const QString& key, double seconds) {
    samples_[key].append(seconds);
}

int LatencyRecorder::count(const QString& key) const {
    const auto it = samples_.constFind(key);
    return it == samples_.cend() ? 0 : static_cast<int>(it->size());
}

std::optional<double> LatencyRecorder::percentile(const QString& key, double p) const {
    const auto it = samples_.constFind(key);
    if (it == samples_.cend() || it->isEmpty() || std::isnan(p))
        return std::nullopt;
    QList<double> sorted = *it;
    std::sort(sorted.begin(), sorted.end());
    const double last = static_cast<double>(sorted.size() - 1);
    // Clamped as a double first, so no percentage can make an index out of range.
    double index = std::round(last * (p / 100));
    if (std::isnan(index)) // an infinite percentage of a single sample
        index = 0;
    index = std::clamp(index, 0.0, last);
    return sorted[static_cast<qsizetype>(index)];
}

std::optional<QString> LatencyRecorder::describe(const QString& key) const {
    const std::optional<double> middle = median(key);
    const std::optional<double> high = percentile(key, 90);
    if (!middle || !high)
        return std::nullopt;
    // asprintf formats in the C locale: a '.' separator whatever the user's locale.
    return QString::asprintf("%.1f s median, %.1f s p90, n=%d", *middle, *high, count(key));
}

} // namespace quorb::lecture
