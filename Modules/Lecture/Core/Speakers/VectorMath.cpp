/*
 * Scales, compares and mixes voice embeddings component by component. blend ends in normalized, so
 * callers get a direction whose length says nothing about the weights. Input that cannot be used
 * gives a fallback value instead of an error.
 */
#include "VectorMath.h"

#include <cmath>

namespace quorb::lecture::VectorMath {

std::vector<float> normalized(const std::vector<float>& vector) {
    double sum = 0;
    for (const float component : vector)
        sum += double(component) * double(component);
    // The negated test also catches a NaN sum, which sum <= 0 would let through.
    if (!(sum > 0))
        return vector;
    const double length = std::sqrt(sum);
    std::vector<float> result;
    result.reserve(vector.size());
    for (const float component : vector)
        result.push_back(float(double(component) / length));
    return result;
}

double cosine(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.empty() || a.size() != b.size())
        return 0;
    double dot = 0;
    double na = 0;
    double nb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double x = a[i];
        const double y = b[i];
        dot += x * y;
        na += x * x;
        nb += y * y;
    }
    // Dividing by both lengths means callers need not normalise first.
    if (na > 0 && nb > 0)
        return dot / (std::sqrt(na) * std::sqrt(nb));
    return 0;
}

std::vector<float> blend(const std::vector<float>& a, double weightA, const std::vector<float>& b,
                         double weightB) {
    const double total = weightA + weightB;
    if (a.size() != b.size() || !(total > 0))
        return a;
    // Only the ratio of the weights counts: 3 and 1 give shares of 0.75 and 0.25.
    const double pa = weightA / total;
    const double pb = weightB / total;
    std::vector<float> mixed;
    mixed.reserve(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        mixed.push_back(float(pa * double(a[i]) + pb * double(b[i])));
    return normalized(mixed);
}

} // namespace quorb::lecture::VectorMath
