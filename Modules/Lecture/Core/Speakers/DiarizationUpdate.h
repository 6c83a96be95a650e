#pragma once

#include "DiarizedSpan.h"

#include <optional>
#include <vector>

namespace quorb::lecture {

// What a diarizer reports at a time.
struct DiarizationUpdate {
    // Newly reported spans, in any order.
    std::vector<DiarizedSpan> spans;
    // The audio time up to which the diarizer's output is final.
    double processedUntil = 0;
    // When present, earlier spans starting at or after it are withdrawn and those reaching past
    // it are cut off at it.
    std::optional<double> replaceFrom;
};

} // namespace quorb::lecture
