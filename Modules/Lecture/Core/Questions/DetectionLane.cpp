/*
 * Fixes how much context, notes and history each lane puts in a detection request; the functions
 * share no state.
 */
#include "DetectionLane.h"

#include <algorithm>

namespace quorb::lecture::DetectionLanes {

ContextWindow contextWindow(DetectionLane lane) {
    return lane == DetectionLane::routine ? ContextWindow{30, 2500} : ContextWindow{10, 800};
}

ClassNotesSize classNotesSize(DetectionLane lane) {
    return lane == DetectionLane::routine ? ClassNotesSize{1200, 2} : ClassNotesSize{500, 1};
}

QStringList alreadyHandled(DetectionLane lane, const QStringList& recentQuestions, bool forced) {
    if (lane == DetectionLane::routine)
        return recentQuestions;
    if (forced)
        return {};
    // The newest questions stand at the end: of 5, those at 2 to 4 remain. With fewer than 3, max
    // keeps the start at 0.
    return recentQuestions.mid(std::max<qsizetype>(0, recentQuestions.size() - 3));
}

bool sendsSummary(DetectionLane lane) {
    return lane == DetectionLane::routine;
}

} // namespace quorb::lecture::DetectionLanes
