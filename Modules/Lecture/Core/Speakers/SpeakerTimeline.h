#pragma once

#include "DiarizationUpdate.h"
#include "DiarizedSpan.h"
#include "SpeakerAssignment.h"

#include <vector>

namespace quorb::lecture {

// Every span reported during one listening run, and who spoke when.
class SpeakerTimeline {
public:
    // Sorted by start; each has end > start and no embedding.
    const std::vector<DiarizedSpan>& spans() const { return m_spans; }
    // The largest processedUntil applied; never decreases.
    double processedUntil() const { return m_processedUntil; }

    void apply(const DiarizationUpdate& update);
    // The cluster that spoke most between `start` and `end`, how sure that is, and whether the
    // diarizer has processed the stretch (within `tolerance` seconds).
    SpeakerAssignment assign(double start, double end, double tolerance) const;

private:
    std::vector<DiarizedSpan> m_spans;
    double m_processedUntil = 0;
};

} // namespace quorb::lecture
