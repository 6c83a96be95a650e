#pragma once

#include <QString>

namespace quorb::lecture::TextSimilarity {

// The Jaccard similarity of the two texts' token sets (the de-duplicator's tokens), 0 to 1; 0 when
// neither text has a letter or number.
double jaccard(const QString& a, const QString& b);

} // namespace quorb::lecture::TextSimilarity
