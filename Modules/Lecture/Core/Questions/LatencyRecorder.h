#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace quorb::lecture {

// Latency samples in seconds under named keys, with their median and 90th percentile.
class LatencyRecorder {
public:
    void record(const QString& key, double seconds);

    // The number of samples under the key; 0 for a key never recorded.
    int count(const QString& key) const;

    // The sample at percentage `p` of the key's sorted samples, the index rounded half away from
    // zero; below 0 or above 100 selects the smallest or largest. Nothing without samples or for
    // a percentage that is not a number.
    std::optional<double> percentile(const QString& key, double p) const;

    std::optional<double> median(const QString& key) const { return percentile(key, 50); }

    // "2.0 s median, 3.0 s p90, n=3"; nothing without samples.
    std::optional<QString> describe(const QString& key) const;

private:
    QHash<QString, QList<double>> samples_;
};

} // namespace quorb::lecture
