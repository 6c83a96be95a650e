// Running one job: the streamed reply, the early decisions, the island and the final gate.
#include "SessionLanes.h"

#include "LectureSession.h"
#include "Logging.h"
#include "Questions/DetectionParser.h"
#include "Questions/PartialJSON.h"
#include "Questions/Prompts.h"
#include "Questions/QuestionGate.h"

#include <algorithm>

namespace quorb::lecture {

namespace {

const QString questionKey = QStringLiteral("question");
const QString answerKey = QStringLiteral("answer");

// Only spaces and tabs count as blanks around a streamed question.
bool isBlank(const QString& text) {
    // Empty text counts as blank too, because all_of is true for an empty range; a line break
    // doesn't.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c == u' ' || c == u'\t'; });
}

// An unknown asker becomes an empty name on the island, whereas the record keeps the word itself.
QString askedBy(const SpeakerLabel& label) {
    return label.name == QStringLiteral("Unknown") ? QString() : label.display();
}

// An exception_ptr can only be examined by rethrowing it, and it must not be null. Handlers are
// tried in order, so the specific type stands before the general one.
const char* typeName(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TembrelError&) {
        return "TembrelError";
    } catch (const std::exception&) {
        return "std::exception";
    } catch (...) {
        return "unknown";
    }
}

} // namespace

// The limit itself is enough: a confidence exactly equal to it still counts as known.
bool SessionLanes::isKnownStudent(const SpeakerLabel& label) {
    return label.role == SpeakerRole::student && label.isSettled &&
           label.confidence >= SpeakerLabel::lowConfidenceLimit;
}

bool SessionLanes::shouldDim(bool studentFlag, const SpeakerLabel& label,
                             StudentQuestionMode mode) {
    return mode == StudentQuestionMode::dim && studentFlag && isKnownStudent(label);
}

// Collects the reply in one growing text and reads the unfinished JSON after each chunk: first the
// flags, then the question, then the answer. A step whose field can't be read yet waits for the
// next chunk. After the stream, a shown question needs a full parse, and one not shown yet goes
// through the forced path or the gate. The job and the user text are references held across
// suspensions, so the caller must keep both alive until the task ends.
QCoro::Task<std::optional<DetectionOutcome>>
SessionLanes::runDetection(DetectionJob& job, int seq, const QString& user,
                           std::shared_ptr<Answerer> engine, CancelToken cancel) {
    // A copy in the coroutine's own frame: after a suspension the session and these lanes may be
    // gone, and then the member could no longer be read.
    const QPointer<LectureSession> self = m_guard;
    LectureSession& session = m_session;
    // One id for the whole job ties the on-screen entry to the record made at the end.
    const QUuid recordID = QUuid::createUuid();
    QString raw;
    // Read once, so a setting changed during the stream doesn't affect this job.
    const StudentQuestionMode mode = session.currentClass().settings.studentQuestionMode;
    bool studentFlag = false;
    bool questionShown = false;

    // Ends after the question was shown: the island must not keep a half answer for ever.
    const auto endShown = [&](DetectionOutcome outcome) {
        if (questionShown)
            session.notch().hide();
        return outcome;
    };

    const QString system = Prompts::detectionSystem();
    const QList<ImageAttachment> images = job.images;
    AnswerStream stream = engine->streamJSON(system, user, images);
    std::exception_ptr failure;
    while (true) {
        std::optional<QString> chunk;
        try {
            chunk = co_await stream.next(cancel);
        } catch (const Cancelled&) {
            co_return std::nullopt;
        } catch (...) {
            failure = std::current_exception();
        }
        // Tested before the failure and the chunk: a cancelled job reports no outcome even if its
        // request failed, and a destroyed session is not touched.
        if (!self || cancel.isCancelled())
            co_return std::nullopt;
        if (failure || !chunk)
            break;

        const QDateTime now = session.now();
        if (!job.stages.firstToken)
            job.stages.firstToken = now;
        raw += *chunk;

        // Is there a question? Read afresh on every chunk: the asker may settle meanwhile.
        const std::optional<bool> toClass =
            PartialJSON::boolValue(QStringLiteral("is_question_to_class"), raw);
        if (!toClass)
            continue;
        // A forced job passes over both flags, so neither can end it here, and its student flag
        // stays false during the stream.
        if (!*toClass && !job.forced) {
            const std::optional<bool> student =
                PartialJSON::boolValue(QStringLiteral("is_student_question"), raw);
            if (!student)
                continue;
            // Neither for the class nor from a student: the job ends now without waiting for the
            // rest of the reply.
            if (!*student)
                co_return endShown(DetectionOutcome::noQuestion);
            // While the asker is unsettled the question may already be shown; if a later chunk
            // finds a known student, it is taken off the island again.
            if (mode == StudentQuestionMode::skip && isKnownStudent(session.asker(job)))
                co_return endShown(DetectionOutcome::skippedStudent);
            studentFlag = true;
        }

        if (!questionShown) {
            const std::optional<PartialString> question =
                PartialJSON::stringValue(questionKey, raw);
            // A partial question won't do, since the duplicate check and the island both need its
            // whole text.
            if (!question || !question->isComplete || isBlank(question->value))
                continue;
            if (!job.forced) {
                // Jobs can finish out of order: if job 5 has shown its question, job 4 arriving
                // later is dropped rather than replacing the newer one.
                if (seq < m_lastShownSeq)
                    co_return DetectionOutcome::superseded;
                if (session.dedup().isDuplicate(question->value, now))
                    co_return DetectionOutcome::duplicate;
            }
            // Registered as soon as it is shown, so the same question from the other lane is seen
            // as a duplicate while this answer still streams.
            session.dedup().registerQuestion(question->value, now);
            // A forced job may be older than the last one shown; the maximum keeps the mark from
            // falling, so job 3 after job 5 leaves it at 5.
            m_lastShownSeq = std::max(m_lastShownSeq, seq);
            job.stages.questionShown = now;
            const SpeakerLabel label = session.asker(job);
            session.notch().showQuestion(question->value, askedBy(label),
                                         shouldDim(studentFlag, label, mode));
            session.onScreen() = std::make_pair(recordID, false);
            questionShown = true;
        }

        // Runs in the same pass that showed the question, because one chunk may bring the start of
        // the answer too.
        if (const std::optional<PartialString> answer = PartialJSON::stringValue(answerKey, raw)) {
            session.notch().updateAnswer(answer->value, answer->isComplete);
            // Only the first complete, non-empty answer is stamped; partial text on the island
            // doesn't count as the answer shown.
            if (answer->isComplete && !answer->value.isEmpty() && !job.stages.answerShown)
                job.stages.answerShown = now;
        }
    }

    if (failure) {
        noteRequestFailure(failure);
        // A shown question, or the user's own one waiting on the island, ends with the failure.
        if (questionShown || job.fixedAsker)
            session.notch().updateAnswer(describeFailure(failure), true);
        co_return DetectionOutcome::failed;
    }

    const QDateTime now = session.now();
    // The streamed fields were enough to show the question, but the record needs the whole reply
    // to parse; otherwise the half-finished entry is hidden.
    if (questionShown) {
        const std::optional<Detection> detection = DetectionParser::parse(raw);
        if (detection && detection->isActionable())
            co_return present(*detection, recordID, studentFlag, mode, job);
        session.notch().hide();
        co_return DetectionOutcome::unreadable;
    }
    // The user asked for this answer, so a question and an answer that are both non-empty suffice,
    // without the gate or the duplicate check. Anything less falls through to the gate.
    if (job.forced) {
        const std::optional<Detection> detection = DetectionParser::parse(raw);
        if (detection && !detection->question.isEmpty() && !detection->answer.isEmpty()) {
            session.dedup().registerQuestion(detection->question, now);
            m_lastShownSeq = std::max(m_lastShownSeq, seq);
            job.stages.questionShown = now;
            session.onScreen() = std::make_pair(recordID, false);
            co_return present(*detection, recordID, studentFlag, mode, job);
        }
    }

    // Judged on a copy: a question that is not shown after all stays unregistered.
    QuestionDeduplicator judged = session.dedup();
    const GateOutcome gate = QuestionGate::evaluate(raw, judged, now);
    if (gate.kind == GateOutcome::Kind::ignore)
        co_return outcomeOf(gate.reason);
    const Detection& detection = gate.detection;
    if (seq < m_lastShownSeq)
        co_return DetectionOutcome::superseded;
    if (detection.isStudentQuestion && mode == StudentQuestionMode::skip &&
        isKnownStudent(session.asker(job)))
        co_return DetectionOutcome::skippedStudent;
    // No suspension lies between taking the copy and storing it, so no registration from the other
    // lane is lost.
    session.dedup() = std::move(judged);
    // Plain assignment is enough: the check above has ruled out a lower number.
    m_lastShownSeq = seq;
    job.stages.questionShown = now;
    session.onScreen() = std::make_pair(recordID, false);
    co_return present(detection, recordID, detection.isStudentQuestion, mode, job);
}

// Shared ending of the streamed, forced and gated paths. Each of them sets the on-screen entry and
// the question's stamp first, as the record reads both.
DetectionOutcome SessionLanes::present(const Detection& detection, const QUuid& id,
                                       bool studentFlag, StudentQuestionMode mode,
                                       DetectionJob& job) {
    // Taken again: the speaker timeline may have settled since the question was shown.
    const SpeakerLabel label = m_session.asker(job);
    m_session.notch().present(detection.question, detection.answer, askedBy(label),
                              shouldDim(studentFlag, label, mode));
    // A stamp made during the stream is earlier and is kept.
    if (!job.stages.answerShown)
        job.stages.answerShown = m_session.now();
    record(detection, id, studentFlag, job);
    return DetectionOutcome::answered;
}

void SessionLanes::noteRequestFailure(const std::exception_ptr& error) {
    qCCritical(sessionLog, "engine request failed: %s", typeName(error));
    std::optional<TembrelError> lecture;
    try {
        std::rethrow_exception(error);
    } catch (const TembrelError& e) {
        lecture = e;
    } catch (...) {
    }
    // Rewritten on every failure, so one of another kind lets the rows get their notes again. It
    // must be set before the outcome is noted, which reads it.
    m_toolMissing = lecture && lecture->kind() == TembrelError::Kind::cliNotFound;
    // Outside listening only the flag above is updated; the feed, status and warning stay as they
    // are.
    if (m_session.state() != SessionState::listening())
        return;
    const QString text = describeFailure(error);
    if (lecture)
        m_session.setLastError(*lecture);
    m_session.feed().setNotice(text);
    m_session.setStatusDetail(text);
    m_session.setHasWarning(true);
}

} // namespace quorb::lecture
