/*
 * Declares an adapter that lets menu code written against `LectureMenuSession` drive a real
 * session and its island. It holds two references and nothing else; the overrides pass calls on
 * when they are made, so the menu sees the session as it is at that moment.
 */
#pragma once

#include "LectureMenuSession.h"

namespace quorb::lecture {

class LectureSession;
class SessionIsland;

// The lecture session and its island as the lecture menu sees them.
class SessionMenuSession : public LectureMenuSession {
public:
    // Both objects are borrowed: they have to outlive this one, and neither can be exchanged
    // later.
    SessionMenuSession(LectureSession& session, SessionIsland& island)
        : m_session(session)
        , m_island(island) {}

    State state() const override;
    QString statusDetail() const override;
    bool hasWarning() const override;
    std::optional<TembrelError> lastError() const override;
    const LatencyRecorder& latency() const override;
    QString heardLine() const override;
    const LectureClass& currentClass() const override;
    const SpeakerDirectory& directory() const override;
    // Const, yet the store it returns can be changed by the caller.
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
    // Being a reference, it lets const methods reach the session's non-const members, and it rules
    // out assigning one adapter to another.
    LectureSession& m_session;
    SessionIsland& m_island;
};

} // namespace quorb::lecture
