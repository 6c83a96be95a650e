/*
 * Keeps the spans of a run in order of start and measures how long each cluster overlaps a given
 * stretch. apply cuts back the replaced part before it adds the new spans. assign relies on the
 * order that apply leaves behind.
 */
#include "SpeakerTimeline.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace quorb::lecture {

void SpeakerTimeline::apply(const DiarizationUpdate& update) {
    if (update.replaceFrom) {
        const double from = *update.replaceFrom;
        std::erase_if(m_spans, [from](const DiarizedSpan& span) { return span.start >= from; });
        // Earlier spans are cut, not dropped: with from at 10, a span from 8 to 12 becomes 8 to
        // 10.
        for (DiarizedSpan& span : m_spans)
            if (span.end > from)
                span.end = from;
    }
    for (const DiarizedSpan& span : update.spans) {
        if (!(span.end > span.start))
            continue;
        DiarizedSpan kept = span;
        kept.embedding.reset();
        m_spans.push_back(std::move(kept));
    }
    std::stable_sort(
        m_spans.begin(), m_spans.end(),
        [](const DiarizedSpan& a, const DiarizedSpan& b) { return a.start < b.start; });
    if (update.processedUntil > m_processedUntil)
        m_processedUntil = update.processedUntil;
}

SpeakerAssignment SpeakerTimeline::assign(double start, double end, double tolerance) const {
    QHash<QString, double> totals;
    for (const DiarizedSpan& span : m_spans) {
        // Starts are sorted, so no later span can overlap either.
        if (span.start >= end)
            break;
        const double overlap = std::min(span.end, end) - std::max(span.start, start);
        if (overlap > 0)
            totals[span.clusterID] += overlap;
    }
    const bool settled = end <= m_processedUntil + tolerance;
    double total = 0;
    for (const double seconds : std::as_const(totals))
        total += seconds;
    if (!(total > 0))
        return {std::nullopt, 0, settled};

    QString chosen;
    double chosenSeconds = -1;
    for (auto it = totals.cbegin(); it != totals.cend(); ++it) {
        // The order of a QHash can differ between runs, so equal seconds go to the smaller id.
        if (it.value() > chosenSeconds || (it.value() == chosenSeconds && it.key() < chosen)) {
            chosen = it.key();
            chosenSeconds = it.value();
        }
    }
    const double length = std::max(0.01, end - start);
    const double coverage = std::min(1.0, total / length);
    // Half coverage already counts in full. In a 10 s stretch, 3 s of A and 1 s of B give coverage
    // 0.4, so the result is 0.8 times 0.75, or 0.6.
    const double confidence = std::min(1.0, 2.0 * coverage) * (chosenSeconds / total);
    return {chosen, confidence, settled};
}

} // namespace quorb::lecture
