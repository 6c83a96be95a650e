// Queueing and launching jobs on the fast and routine lanes.
#include "SessionLanes.h"

#include "LectureSession.h"
#include "Questions/DetectionLane.h"
#include "Questions/Prompts.h"
#include "Questions/QuestionHeuristic.h"
#include "SessionTime.h"

#include <QSet>

namespace quorb::lecture {

// `m_guard` becomes null when the session is destroyed. The tasks copy it before they wait and
// check the copy before they touch any member.
SessionLanes::SessionLanes(LectureSession& session)
    : m_session(session)
    , m_guard(&session) {}

SessionLanes::~SessionLanes() {
    // The tasks resume on a later turn of the event loop and find the session gone.
    reset();
}

// Builds a fast job from a line already stored, so its times come from the segment. Works only
// while the session is busy and the row exists; otherwise the user gets a notice.
void SessionLanes::forceAnswer(int segment) {
    const QList<Segment>& segments = m_session.buffer().segments();
    if (!m_session.isBusy() || segment < 0 || segment >= segments.size()) {
        m_session.feed().setNotice(QStringLiteral("Start listening to ask about a line."));
        return;
    }
    const Segment& line = segments.at(segment);
    DetectionJob job;
    job.newest = m_session.buffer().labeledText({segment});
    job.segmentIndices = {segment};
    job.askerStart = line.audioStart;
    job.askerEnd = line.audioEnd;
    if (const auto startedAt = m_session.captureStartedAt())
        job.stages.speechEnd = plusSeconds(*startedAt, line.audioEnd);
    job.stages.final = line.time;
    job.lane = DetectionLane::fast;
    job.forced = true;
    job.ids = {QUuid::createUuid()};
    // Set before the job is sent, since a job that ends at once would have its own note
    // overwritten by this one.
    m_session.feed().setNote(QStringLiteral("asking…"), segment);
    sendFast(std::move(job));
}

// Holds at most one running and one waiting job. If A runs and B waits, an arriving C is merged
// into B, and both go out as one request once A is done.
void SessionLanes::sendFast(DetectionJob job) {
    if (!m_fastTask) {
        launch(std::move(job));
        return;
    }
    if (!m_fastPending) {
        m_fastPending = std::move(job);
        return;
    }
    DetectionJob& waiting = *m_fastPending;
    waiting.newest += u'\n' + job.newest;
    waiting.segmentIndices += job.segmentIndices;
    // The merged job takes the asker's range and the stages of the newest job, while the flags
    // stay set if either job had them.
    waiting.askerStart = job.askerStart;
    waiting.askerEnd = job.askerEnd;
    waiting.stages = job.stages;
    waiting.isEarly = waiting.isEarly || job.isEarly;
    waiting.forced = waiting.forced || job.forced;
    // Every id is kept, so that the end of the merged job is reported for each job in it.
    waiting.ids += job.ids;
    waiting.images += job.images;
    // A newer job without a fixed asker does not remove the one already there.
    if (job.fixedAsker)
        waiting.fixedAsker = job.fixedAsker;
}

// When nothing may be sent now, the throttle may still hold lines, so a timer is set for them.
void SessionLanes::handle(const RequestThrottle::Decision& decision) {
    if (decision.isSend())
        launch(routineJob(decision.batch));
    else
        flush();
}

// Keeps at most one timer, and sets none when the throttle has nothing coming due.
void SessionLanes::flush() {
    if (m_flushTask)
        return;
    const std::optional<double> seconds = m_session.throttle().secondsUntilDue(m_session.now());
    if (!seconds)
        return;
    const CancelToken token;
    m_flushTask = token;
    // A moment past due, so the throttle finds the interval over.
    runFlush(*seconds + 0.05, token);
}

QCoro::Task<void> SessionLanes::runFlush(double seconds, CancelToken cancel) {
    const QPointer<LectureSession> self = m_guard;
    const SleepFn sleep = m_session.sleeper();
    try {
        co_await sleep(seconds, cancel);
    } catch (const Cancelled&) {
        co_return;
    }
    if (!self || cancel.isCancelled())
        co_return;
    // Cleared before the launch; if it stayed set, `flush` would return at once from then on and
    // held lines would get no new timer.
    m_flushTask.reset();
    // The throttle is asked again, because the held lines may have gone out with another batch
    // during the wait.
    const RequestThrottle::Decision decision = m_session.throttle().flushIfDue(m_session.now());
    if (decision.isSend())
        launch(routineJob(decision.batch));
}

DetectionJob SessionLanes::routineJob(const RequestThrottle::Batch& batch) const {
    const QList<Segment>& segments = m_session.buffer().segments();
    // Gives null for an index the buffer does not have, so callers must check the result.
    const auto segmentAt = [&](int index) -> const Segment* {
        return index >= 0 && index < segments.size() ? &segments.at(index) : nullptr;
    };
    // The asker's line: the newest that reads like a question, else the newest.
    const Segment* askerLine = nullptr;
    for (auto it = batch.segmentIndices.crbegin(); it != batch.segmentIndices.crend(); ++it) {
        const Segment* line = segmentAt(*it);
        if (line && QuestionHeuristic::looksLikeQuestion(line->text)) {
            askerLine = line;
            break;
        }
    }
    if (!askerLine && !batch.segmentIndices.isEmpty())
        askerLine = segmentAt(batch.segmentIndices.last());

    DetectionJob job;
    if (!batch.segmentIndices.isEmpty()) {
        if (const Segment* last = segmentAt(batch.segmentIndices.last())) {
            if (const auto startedAt = m_session.captureStartedAt())
                job.stages.speechEnd = plusSeconds(*startedAt, last->audioEnd);
            job.stages.final = last->time;
        }
    }
    job.newest = m_session.buffer().labeledText(batch.segmentIndices);
    job.segmentIndices = batch.segmentIndices;
    if (askerLine) {
        job.askerStart = askerLine->audioStart;
        job.askerEnd = askerLine->audioEnd;
    }
    job.lane = DetectionLane::routine;
    job.ids = {QUuid::createUuid()};
    return job;
}

// Picks the engine, builds the prompt and starts the task. The routine lane uses only the
// session's main engine; the fast lane tries the fast one, then the main one, then the one for
// asking.
void SessionLanes::launch(DetectionJob job) {
    const QDateTime now = m_session.now();
    std::shared_ptr<Answerer> engine;
    if (job.lane == DetectionLane::routine) {
        engine = m_session.answerer();
        if (!engine) {
            // The batch is lost, but later lines must not be held for ever.
            m_session.throttle().finished(now);
            return;
        }
    } else {
        engine = m_session.fastAnswerer();
        if (!engine)
            engine = m_session.answerer();
        if (!engine)
            engine = m_session.askAnswerer();
        if (!engine)
            return;
    }
    job.stages.requestSent = now;

    const DetectionLane lane = job.lane;
    // The job's own lines are already in the prompt as `newest`, so they are left out of the
    // context.
    const QSet<int> excluding(job.segmentIndices.cbegin(), job.segmentIndices.cend());
    QString context;
    // A fast job can also run while the session is not busy; it then gets no transcript as
    // context.
    if (lane == DetectionLane::routine || m_session.isBusy()) {
        const DetectionLanes::ContextWindow window = DetectionLanes::contextWindow(lane);
        context = m_session.buffer().context(window.seconds, now, excluding, window.maxCharacters);
    }
    const QStringList recent =
        m_session.dedup().recentQuestionsText(now, DetectionLanes::recentQuestionsLimit);
    const bool forced = lane == DetectionLane::fast && job.forced;
    const QString user = Prompts::detectionUser(
        DetectionLanes::sendsSummary(lane) ? m_session.buffer().rollingSummary() : QString(),
        context, job.newest, DetectionLanes::alreadyHandled(lane, recent, forced),
        lane == DetectionLane::routine ? m_session.classNotesRoutine() : m_session.classNotesFast(),
        forced);

    const int seq = m_nextSeq++;
    // Noted before the task starts: a reply already complete ends it before it returns.
    const CancelToken token;
    (lane == DetectionLane::routine ? m_routineTask : m_fastTask) = token;
    // Must come before `runJob`: a job that ends at once reaches `laneFinished`, which sets this
    // to its true value, and a later true would stay wrongly.
    m_session.feed().setAsking(true);
    runJob(std::move(job), seq, user, std::move(engine), token);
}

QCoro::Task<void> SessionLanes::runJob(DetectionJob job, int seq, QString user,
                                       std::shared_ptr<Answerer> engine, CancelToken cancel) {
    const QPointer<LectureSession> self = m_guard;
    const std::optional<DetectionOutcome> outcome =
        co_await runDetection(job, seq, user, engine, cancel);
    // A cancelled job must not go on to `laneFinished`: `reset` has already emptied the lane, and
    // a newer job may be in it.
    if (!self || cancel.isCancelled())
        co_return;
    // Reported before the lane is freed, since freeing it can start the next job. Without an
    // outcome the lane is freed all the same.
    if (outcome)
        noteOutcome(job, *outcome);
    laneFinished(job.lane);
}

// Empties the lane's slot first, then starts what comes next: for the routine lane what the
// throttle now decides, for the fast lane the waiting job.
void SessionLanes::laneFinished(DetectionLane lane) {
    if (lane == DetectionLane::routine) {
        m_routineTask.reset();
        handle(m_session.throttle().finished(m_session.now()));
    } else {
        m_fastTask.reset();
        if (m_fastPending) {
            DetectionJob next = std::move(*m_fastPending);
            // Cleared before the launch, because a job that ends at once comes back here and would
            // find the same one waiting again.
            m_fastPending.reset();
            launch(std::move(next));
        }
    }
    // Read last, so it stays true when the next job has just been started.
    m_session.feed().setAsking(m_routineTask.has_value() || m_fastTask.has_value());
}

// A flush timer does not count here, so lines may still be held by the throttle while this is
// true.
bool SessionLanes::isIdle() const {
    return !m_routineTask && !m_fastTask && !m_fastPending;
}

bool SessionLanes::isAsking() const {
    return m_routineTask.has_value() || m_fastTask.has_value();
}

QString SessionLanes::engineStoppedText() {
    return QStringLiteral("The answer engine stopped before it answered.");
}

// Leaves the running tasks and the flush timer alone. Numbering begins again at 0, and the last
// shown number goes to -1, below the first new one.
void SessionLanes::dropWaiting() {
    // A question of the user's that was waiting must not stay on the island unanswered.
    if (m_fastPending && m_fastPending->forced && m_fastPending->fixedAsker)
        m_session.notch().updateAnswer(engineStoppedText(), true);
    m_fastPending.reset();
    m_nextSeq = 0;
    m_lastShownSeq = -1;
}

void SessionLanes::reset() {
    // The tasks hold copies of these tokens that share the cancelled state, so a task that wakes
    // later sees it and leaves. Emptying the slots at once lets new jobs start without waiting for
    // that.
    for (std::optional<CancelToken>* task : {&m_routineTask, &m_fastTask, &m_flushTask}) {
        if (*task)
            (*task)->cancel();
        task->reset();
    }
    m_fastPending.reset();
}

} // namespace quorb::lecture
