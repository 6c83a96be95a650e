/*
 * Adapts the session and the island to the interface that the lecture menu reads and drives.
 * Queries are const and describe the present state, while commands such as start, stop or a
 * profile change go the other way. Starting and stopping are tasks, so a caller can await their
 * end.
 */
#pragma once

#include "LectureMenuSession.h"
#include "SessionState.h"

namespace quorb::lecture {

class LectureSession;
class NotchController;

// The lecture menu's view of the live session and the island. Holds both by reference: the
// Lecture host owns them and outlives the menu. Main thread only.
class SessionMenuSource : public LectureMenuSession {
public:
    SessionMenuSource(LectureSession& session, NotchController& notch);

    // Static because the menu state follows from the kind alone; no session is needed to work it
    // out.
    static State stateOf(SessionState::Kind kind);

    State state() const override;
    QString statusDetail() const override;
    bool hasWarning() const override;
    std::optional<TembrelError> lastError() const override;
    const LatencyRecorder& latency() const override;
    QString heardLine() const override;
    const LectureClass& currentClass() const override;
    const SpeakerDirectory& directory() const override;
    // Const covers only this adapter: the store comes back as a mutable reference, so callers can
    // change classes through it.
    ClassStore& store() const override;
    bool detectsSpeakers() const override;
    bool isAsking() const override;

    void setStudentQuestionMode(StudentQuestionMode mode) override;

    QCoro::Task<void> start() override;
    QCoro::Task<void> stop(bool generateSummary) override;
    void selectClass(const QUuid& id) override;
    void renameCurrentClass(const QString& name) override;
    void deleteCurrentClass() override;
    void markLastSpeakerAsTeacher() override;
    void renameProfile(const QUuid& id, const QString& name) override;
    void mergeProfile(const QUuid& source, const QUuid& target) override;
    void deleteProfile(const QUuid& id) override;
    void saveVoice(const QString& cluster, const QString& name) override;
    void deleteAllVoiceData() override;

    void present(const QString& question, const QString& answer, const QString& askedBy,
                 bool dimmed) override;

private:
    // Reference members cannot be bound again, so one menu source serves the same session and
    // island for its whole life.
    LectureSession& m_session;
    NotchController& m_notch;
};

} // namespace quorb::lecture
