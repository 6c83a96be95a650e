// The traces a finished job leaves: row notes, log lines and, for an answer, its record.
#include "SessionLanes.h"

#include "AppSettings.h"
#include "DiagnosticLog.h"
#include "LectureSession.h"
#include "Logging.h"

namespace quorb::lecture {

namespace {

// The outcome line and the latency lines all take their lane word from here, so entries of one
// lane can be matched; a lane other than routine reads as fast.
QString laneWord(DetectionLane lane) {
    return lane == DetectionLane::routine ? QStringLiteral("routine") : QStringLiteral("fast");
}

QString flag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Dividing as a double keeps the fraction: 1250 ms gives 1.25. The result is negative when the
// second time is the earlier one.
double secondsBetween(const QDateTime& from, const QDateTime& to) {
    return double(from.msecsTo(to)) / 1000;
}

} // namespace

void SessionLanes::noteOutcome(const DetectionJob& job, DetectionOutcome outcome) {
    const QString rowNote = note(outcome);
    // The job's indices were taken earlier, so each is checked against the rows present now: with
    // 5 rows, only 0 to 4 can get a note.
    const qsizetype rows = m_session.buffer().segments().size();
    // Without the tool every line would fail alike; the notice says why, once.
    const bool bare = outcome == DetectionOutcome::failed && m_toolMissing;
    // A row that already carries this note is left alone, so the feed isn't set again for nothing.
    for (const int index : bare ? QList<int>() : job.segmentIndices)
        if (index >= 0 && index < rows && m_session.feed().note(index) != rowNote)
            m_session.feed().setNote(rowNote, index);
    m_session.noteJobFinished(job, outcome);
    DiagnosticLog::append(
        QStringLiteral("detect lane=") + laneWord(job.lane) + QStringLiteral(" outcome=") +
            logName(outcome) + QStringLiteral(" segments=") +
            QString::number(job.segmentIndices.size()) + QStringLiteral(" early=") +
            flag(job.isEarly) + QStringLiteral(" forced=") + flag(job.forced),
        DiagnosticLog::latencyLog);
}

// Relies on the caller having stamped the job's stages and set the on-screen entry, since the
// latencies and the dismissed flag are read from them.
void SessionLanes::record(const Detection& detection, const QUuid& id, bool isStudent,
                          const DetectionJob& job) {
    const QDateTime now = m_session.now();
    const SpeakerLabel label = m_session.asker(job);
    const QDateTime origin = job.stages.origin().value_or(now);

    // Both latencies count from the origin, not from each other: a question shown 2.5 s after it
    // and an answer 4 s after it give 2.5 and 4.0.
    std::optional<double> toQuestion;
    if (job.stages.questionShown)
        toQuestion = secondsBetween(origin, *job.stages.questionShown);
    const double toAnswer = secondsBetween(origin, job.stages.answerShown.value_or(now));
    LatencyRecorder& latency = m_session.mutableLatency();
    if (toQuestion)
        latency.record(QStringLiteral("question"), *toQuestion);
    latency.record(QStringLiteral("answer"), toAnswer);

    const auto& onScreen = m_session.onScreen();
    DetectionRecord record;
    record.id = id;
    record.askedAt = now;
    record.askedBy =
        label.name == QStringLiteral("Unknown") ? QStringLiteral("Unknown") : label.display();
    record.askedByRole = label.role;
    record.speakerConfidence = label.confidence;
    record.isStudentQuestion = isStudent;
    record.question = detection.question;
    record.answer = detection.answer;
    record.latencyToQuestion = toQuestion;
    record.latencyToAnswer = toAnswer;
    // The entry pairs a question's id with its dismissed flag. The flag counts only while the
    // entry is still this question's; once another has replaced it, the record says not dismissed.
    record.dismissed = onScreen && onScreen->first == id && onScreen->second;
    record.shown = true;
    // Null when there is no writer: the file name is then empty and the transcript steps are left
    // out, but history and store still get the record.
    SessionWriter* writer = m_session.writer();
    record.transcriptFile = writer ? writer->fileName() : QString();
    record.stages = job.stages.relative();

    // The user's own questions keep their asker; others follow the speaker timeline.
    if (!job.fixedAsker)
        m_session.recordAudio()[id] = {job.askerStart, job.askerEnd};
    m_session.setHasWarning(false);
    m_session.mutableHistory().append(record);
    // A failed save is only logged. The record is already in the history, and the transcript and
    // log lines below must still be written.
    try {
        m_session.store().appendDetection(record, m_session.currentClass().id);
    } catch (const std::exception& e) {
        qCWarning(sessionLog, "saving a detection failed: %s", e.what());
    }
    if (writer) {
        writer->appendQuestion(record);
        writer->appendToClassQuestionLog(record);
    }

    const AnswerEngine engine = AppSettings::engine();
    const QString summary = job.stages.summaryLine();
    DiagnosticLog::append(QStringLiteral("engine=") +
                              (engine == AnswerEngine::codexCLI ? QStringLiteral("codex")
                                                                : QStringLiteral("claude")) +
                              QStringLiteral(" model=") + AppSettings::model(engine) +
                              QStringLiteral(" lane=") + laneWord(job.lane) + u' ' + summary,
                          DiagnosticLog::latencyLog);
    qCInfo(sessionLog, "latency %s: %s", qPrintable(laneWord(job.lane)), qPrintable(summary));
    // Announced last, when the history and the warning flag already hold their new values.
    m_session.changed();
}

} // namespace quorb::lecture
