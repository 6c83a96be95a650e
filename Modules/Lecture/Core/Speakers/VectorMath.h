#pragma once

#include <vector>

namespace quorb::lecture {

// Voice embedding arithmetic. Sums run in index order in double precision; every component
// written back is rounded to single precision.
namespace VectorMath {

// Unit length; an empty or all-zero vector comes back unchanged.
std::vector<float> normalized(const std::vector<float>& vector);
// 0 for an empty first vector, different lengths or a zero vector; not clamped.
double cosine(const std::vector<float>& a, const std::vector<float>& b);
// The normalised weighted mean of a and b; `a` unchanged (not normalised) when the lengths
// differ or the weights do not sum to more than 0.
std::vector<float> blend(const std::vector<float>& a, double weightA, const std::vector<float>& b,
                         double weightB);

} // namespace VectorMath

} // namespace quorb::lecture
