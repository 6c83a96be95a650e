// Transcript events: final lines, partial lines and early firing.
#include "LectureSession.h"

#include "Questions/QuestionHeuristic.h"
#include "SegmentGate.h"
#include "SessionTime.h"

#include <QPointer>

#include <algorithm>

namespace quorb::lecture {

namespace {

// Also compared against in `markAnswered`, so the text both marks a row and tells that it is
// marked.
const QString answeredNote = QStringLiteral("answered");

} // namespace

void LectureSession::handle(const TranscriptEvent& event) {
    m_lastHeardAt = event.date;
    m_lastHeardText = event.text;
    m_feed->setLiveLastHeardAt(event.date);
    if (event.isFinal)
        handleFinal(event);
    else
        handleVolatile(event);
}

// Closes the current utterance, stores the line and then decides whether to ask about it. The
// state of the partial lines is cleared first, even if the buffer does not take the line, so
// nothing of this utterance leaks into the next.
void LectureSession::handleFinal(const TranscriptEvent& event) {
    // The line is complete, so a pause check still waiting must not fire early for it.
    if (m_volatileCheck) {
        m_volatileCheck->cancel();
        m_volatileCheck.reset();
    }
    // Takes the time and empties the member in one step, so the next utterance notes its own first
    // partial.
    const std::optional<QDateTime> firstVolatile = std::exchange(m_utteranceFirstVolatile, {});
    m_currentVolatile.reset();
    m_feed->setLivePartial(QString());
    const bool earlyMatch = m_volatileTrigger.finalize(event.text);

    const auto [start, end] = audioRange(event.text, event.audioStart, event.audioEnd);
    const SpeakerLabel label = rangeLabel(start, end);
    const std::optional<int> index =
        m_buffer.appendFinal(event.text, event.date, start, end, label);
    // Without an index the buffer did not take the line, so it is not written, shown or asked
    // about.
    if (!index)
        return;
    if (m_writer)
        m_writer->appendSegment(event.date, label.display(), event.text);
    const QString speaker =
        label.name == QStringLiteral("Unknown") ? QStringLiteral("Unknown") : label.display();
    m_feed->append(*index, event.date, speaker, label.role == SpeakerRole::teacher, event.text);

    if (SegmentGate::shouldQuery(event.text, 4)) {
        DetectionJob job;
        job.newest = m_buffer.labeledText({*index});
        job.segmentIndices = {*index};
        job.askerStart = start;
        job.askerEnd = end;
        // Turns an offset in the audio into clock time: a capture begun at 10:00:00 with an end at
        // 12.5 gives 10:00:12.5. Without a capture start the stage stays empty.
        if (const auto startedAt = captureStartedAt())
            job.stages.speechEnd = plusSeconds(*startedAt, end);
        job.stages.volatileSeen = firstVolatile;
        job.stages.final = event.date;
        job.lane = DetectionLane::fast;
        job.ids = {QUuid::createUuid()};

        // An early job may already have asked about these words, so `m_early` takes the job and
        // decides. It hands the job back when it is to be sent; `noteJobFinished` can receive it
        // later, when the early job ends.
        EarlyReconciliation::Action action = m_early.finalLine(std::move(job), earlyMatch);
        switch (action.kind) {
        case EarlyReconciliation::Action::Kind::unmatched:
            // With no early job to match, a line that reads like a question goes out on the fast
            // lane; others are offered to the throttle and may go in a batch.
            if (QuestionHeuristic::looksLikeQuestion(event.text))
                sendFast(std::move(*action.job));
            else
                m_lanes->handle(m_throttle.offer(event.text, *index, now()));
            break;
        case EarlyReconciliation::Action::Kind::markAnswered:
            m_feed->setNote(answeredNote, *index);
            break;
        case EarlyReconciliation::Action::Kind::sendFast:
            sendFast(std::move(*action.job));
            break;
        case EarlyReconciliation::Action::Kind::none:
            break;
        }
    }
    maybeUpdateRollingSummary();
}

// Fills in missing times from the clock and the word count. Ten words ending 60 s into the capture
// give 56.5 to 60; two words give 59 to 60 because of the one-second minimum. A start before the
// capture is held at 0.
std::pair<double, double> LectureSession::audioRange(const QString& text,
                                                     std::optional<double> start,
                                                     std::optional<double> end) const {
    const auto words = text.split(u' ', Qt::SkipEmptyParts).size();
    double to = 0;
    if (end)
        to = *end;
    else if (const auto startedAt = captureStartedAt())
        to = double(startedAt->msecsTo(now())) / 1000;
    // A line without times ended now and lasted 0.35 s a word, at least 1 s.
    double from = start ? *start : std::max(0.0, to - std::max(1.0, 0.35 * double(words)));
    // Happens, for example, with a start of 5 but neither an end nor a capture start: the end
    // would be 0, so the range becomes the empty 5 to 5.
    if (to < from)
        to = from;
    return {from, to};
}

void LectureSession::handleVolatile(const TranscriptEvent& event) {
    if (!m_utteranceFirstVolatile)
        m_utteranceFirstVolatile = event.date;
    // Kept because an early firing after a pause gets only the text back from the trigger and
    // takes the audio times from here.
    m_currentVolatile = Volatile{event.text, event.audioStart, event.audioEnd};
    m_feed->setLivePartial(event.text);
    const VolatileTrigger::Action action = m_volatileTrigger.update(event.text, event.date);
    switch (action.kind) {
    case VolatileTrigger::Action::Kind::checkAfter: {
        // Each new partial that needs a check replaces the one before, so only the latest pause is
        // timed.
        if (m_volatileCheck)
            m_volatileCheck->cancel();
        const CancelToken token;
        m_volatileCheck = token;
        checkPause(action.seconds, token);
        break;
    }
    case VolatileTrigger::Action::Kind::fireNow:
        fireEarly(event.text);
        break;
    case VolatileTrigger::Action::Kind::none:
        break;
    }
}

QCoro::Task<void> LectureSession::checkPause(double seconds, CancelToken cancel) {
    QPointer<LectureSession> self(this);
    const SleepFn sleep = m_sleep;
    try {
        co_await sleep(seconds, cancel);
    } catch (const Cancelled&) {
        co_return;
    }
    // The sleep may end normally just before the token is cancelled, so catching `Cancelled` alone
    // is not enough.
    if (!self || cancel.isCancelled())
        co_return;
    // The trigger decides again at this moment, and without a text nothing is fired.
    if (const std::optional<QString> text = m_volatileTrigger.pauseElapsed(now()))
        fireEarly(*text);
}

// Asks about words that are not yet a segment. The speaker's name is therefore put in front by
// hand, and the job has no segment indices.
void LectureSession::fireEarly(const QString& text) {
    const auto [start, end] =
        audioRange(text, m_currentVolatile ? m_currentVolatile->start : std::nullopt,
                   m_currentVolatile ? m_currentVolatile->end : std::nullopt);
    const SpeakerLabel label = rangeLabel(start, end);
    DetectionJob job;
    job.newest = label.display() + QStringLiteral(": ") + text;
    job.askerStart = start;
    job.askerEnd = end;
    if (const auto startedAt = captureStartedAt())
        job.stages.speechEnd = plusSeconds(*startedAt, end);
    job.stages.volatileSeen = m_utteranceFirstVolatile;
    job.lane = DetectionLane::fast;
    job.isEarly = true;
    job.ids = {QUuid::createUuid()};
    // Must come before `sendFast`: the job may finish at once, and `noteJobFinished` then has to
    // find its id known.
    m_early.fired(job.ids.first());
    sendFast(std::move(job));
}

void LectureSession::sendFast(DetectionJob job) {
    m_lanes->sendFast(std::move(job));
}

// The other half of the reconciliation in `handleFinal`. A final line held back while its early
// job ran is now either marked as answered or sent as a job of its own.
void LectureSession::noteJobFinished(const DetectionJob& job, DetectionOutcome outcome) {
    EarlyReconciliation::Action action = m_early.jobFinished(job.ids, outcome);
    switch (action.kind) {
    case EarlyReconciliation::Action::Kind::markAnswered:
        markAnswered(action.job->segmentIndices);
        break;
    case EarlyReconciliation::Action::Kind::sendFast:
        sendFast(std::move(*action.job));
        break;
    case EarlyReconciliation::Action::Kind::unmatched:
    case EarlyReconciliation::Action::Kind::none:
        break;
    }
}

void LectureSession::markAnswered(const QList<int>& rows) {
    // Rows outside the buffer are skipped, and a row already marked is not written again.
    for (const int row : rows)
        if (row >= 0 && row < m_buffer.segments().size() && m_feed->note(row) != answeredNote)
            m_feed->setNote(answeredNote, row);
}

} // namespace quorb::lecture
