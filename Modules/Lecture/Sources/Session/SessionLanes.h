#pragma once

#include "Answerer.h"
#include "Cancellation.h"
#include "Classes/StudentQuestionMode.h"
#include "QuestionLanes.h"
#include "Questions/Detection.h"
#include "Questions/DetectionOutcome.h"

#include <QPointer>
#include <QString>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace quorb::lecture {

class LectureSession;
struct SpeakerLabel;

// The session's question lanes: each job streams the engine's reply, puts the question and its
// growing answer on the island as soon as they can be read, and leaves its traces (row notes,
// the latency log, the history and the transcript). Main thread only.
class SessionLanes : public QuestionLanes {
public:
    // The lanes live as long as the session, which owns them.
    explicit SessionLanes(LectureSession& session);
    ~SessionLanes() override;

    void sendFast(DetectionJob job) override;
    void handle(const RequestThrottle::Decision& decision) override;
    void forceAnswer(int segment) override;
    void flush() override;
    bool isIdle() const override;
    bool isAsking() const override;
    void dropWaiting() override;
    void reset() override;

    // A known student may have a question skipped: a settled student label of enough confidence.
    static bool isKnownStudent(const SpeakerLabel& label);
    static bool shouldDim(bool studentFlag, const SpeakerLabel& label, StudentQuestionMode mode);

private:
    DetectionJob routineJob(const RequestThrottle::Batch& batch) const;
    void launch(DetectionJob job);
    void laneFinished(DetectionLane lane);
    QCoro::Task<void> runJob(DetectionJob job, int seq, QString user,
                             std::shared_ptr<Answerer> engine, CancelToken cancel);
    QCoro::Task<void> runFlush(double seconds, CancelToken cancel);

    // One job to its end; nothing when it was cancelled. Stamps the job's stages.
    QCoro::Task<std::optional<DetectionOutcome>> runDetection(DetectionJob& job, int seq,
                                                              const QString& user,
                                                              std::shared_ptr<Answerer> engine,
                                                              CancelToken cancel);
    // Puts the parsed pair on the island and records it.
    DetectionOutcome present(const Detection& detection, const QUuid& id, bool studentFlag,
                             StudentQuestionMode mode, DetectionJob& job);
    void noteRequestFailure(const std::exception_ptr& error);

    void noteOutcome(const DetectionJob& job, DetectionOutcome outcome);
    void record(const Detection& detection, const QUuid& id, bool isStudent,
                const DetectionJob& job);

    LectureSession& m_session;
    QPointer<LectureSession> m_guard;
    std::optional<CancelToken> m_routineTask;
    std::optional<CancelToken> m_fastTask;
    std::optional<DetectionJob> m_fastPending;
    std::optional<CancelToken> m_flushTask;
    int m_nextSeq = 0;
    // The highest number of a job whose question was shown in this listening session.
    int m_lastShownSeq = -1;
    // The last request failed for want of the tool: the notice says so once, rows stay bare.
    bool m_toolMissing = false;
};

} // namespace quorb::lecture
