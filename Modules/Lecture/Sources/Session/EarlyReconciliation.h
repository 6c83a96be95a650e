#pragma once

#include "DetectionJob.h"
#include "Questions/DetectionOutcome.h"

#include <QList>
#include <QUuid>

#include <optional>

namespace quorb::lecture {

// Keeps an utterance from being asked twice: an early job fired on its partial text and the job
// of its final line meet here, whichever arrives first, and decide whether the final line is
// asked again. States, as (early job, its outcome, held final line): nothing; early job running;
// early job done, waiting for the line; line held, waiting for the early job.
class EarlyReconciliation {
public:
    struct Action {
        enum class Kind {
            // The final line has no early job to meet: ask it the usual way.
            unmatched,
            // Nothing to do now.
            none,
            // The early job answered the line: mark the job's rows "answered".
            markAnswered,
            // The early job did not answer: ask the final line on the fast lane.
            sendFast,
        };

        Kind kind = Kind::none;
        // For `markAnswered` and `sendFast`: the final line's job.
        std::optional<DetectionJob> job;
    };

    const std::optional<QUuid>& earlyJobID() const { return m_earlyJobID; }
    const std::optional<DetectionOutcome>& earlyOutcome() const { return m_earlyOutcome; }
    const std::optional<DetectionJob>& deferredFinal() const { return m_deferredFinal; }

    // An early job was fired for the utterance being spoken; anything earlier is forgotten.
    void fired(const QUuid& jobID);
    // The final line of the utterance arrived with its job; `earlyMatch` tells whether its text
    // matches the text the early job was fired on.
    Action finalLine(DetectionJob job, bool earlyMatch);
    // A job finished; only the early job (also inside a merged job) matters.
    Action jobFinished(const QList<QUuid>& ids, DetectionOutcome outcome);
    void clear();

private:
    std::optional<QUuid> m_earlyJobID;
    std::optional<DetectionOutcome> m_earlyOutcome;
    std::optional<DetectionJob> m_deferredFinal;
};

} // namespace quorb::lecture
