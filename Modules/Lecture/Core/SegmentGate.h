#pragma once

#include <QString>

namespace quorb::lecture {

// Whether a final segment is long enough to be worth a detection request.
namespace SegmentGate {

// At least `minWords` pieces between Unicode white space.
bool shouldQuery(const QString& text, int minWords);

} // namespace SegmentGate

} // namespace quorb::lecture
