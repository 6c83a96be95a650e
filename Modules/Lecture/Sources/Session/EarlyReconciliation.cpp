/*
 * Decides what becomes of a final line whose partial text was already sent as an early job.
 * Whichever of the two events comes second finds what the first one left and returns the action.
 */
#include "EarlyReconciliation.h"

namespace quorb::lecture {

void EarlyReconciliation::fired(const QUuid& jobID) {
    m_earlyJobID = jobID;
    m_earlyOutcome.reset();
    m_deferredFinal.reset();
}

EarlyReconciliation::Action EarlyReconciliation::finalLine(DetectionJob job, bool earlyMatch) {
    // A line that does not match also ends the early job's part here, so its later outcome is
    // ignored.
    if (!earlyMatch || !m_earlyJobID) {
        clear();
        return {Action::Kind::unmatched, std::move(job)};
    }
    if (!m_earlyOutcome) {
        // The early job still runs: its outcome decides.
        m_deferredFinal = std::move(job);
        return {};
    }
    const bool answered = *m_earlyOutcome == DetectionOutcome::answered;
    clear();
    return {answered ? Action::Kind::markAnswered : Action::Kind::sendFast, std::move(job)};
}

EarlyReconciliation::Action EarlyReconciliation::jobFinished(const QList<QUuid>& ids,
                                                             DetectionOutcome outcome) {
    if (!m_earlyJobID || !ids.contains(*m_earlyJobID))
        return {};
    // Kept even when no line is held yet, so that finalLine can decide at once.
    m_earlyOutcome = outcome;
    if (!m_deferredFinal)
        return {};
    // Moved out before clear(), which empties the held line.
    DetectionJob job = std::move(*m_deferredFinal);
    clear();
    return {outcome == DetectionOutcome::answered ? Action::Kind::markAnswered
                                                  : Action::Kind::sendFast,
            std::move(job)};
}

void EarlyReconciliation::clear() {
    m_earlyJobID.reset();
    m_earlyOutcome.reset();
    m_deferredFinal.reset();
}

} // namespace quorb::lecture
