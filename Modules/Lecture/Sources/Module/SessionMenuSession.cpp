/*
 * Forwards the lecture menu's questions and commands to the lecture session and keeps no state of
 * its own, so each answer is the session's current one. Three methods do more than forward:
 * `state` translates the session's kind into the menu's enum, `isAsking` is derived from the
 * session's lanes, and `present` goes to the island instead of the session.
 */
#include "SessionMenuSession.h"

#include "LectureSession.h"

namespace quorb::lecture {

// Maps by name, not by number, so the two enums may differ in order. A new session kind needs a
// case here, or it is shown as idle.
LectureMenuSession::State SessionMenuSession::state() const {
    switch (m_session.state().kind) {
    case SessionState::Kind::idle:
        return State::idle;
    case SessionState::Kind::starting:
        return State::starting;
    case SessionState::Kind::listening:
        return State::listening;
    case SessionState::Kind::stopping:
        return State::stopping;
    case SessionState::Kind::error:
        return State::error;
    }
    return State::idle;
}

QString SessionMenuSession::statusDetail() const {
    return m_session.statusDetail();
}

bool SessionMenuSession::hasWarning() const {
    return m_session.hasWarning();
}

std::optional<TembrelError> SessionMenuSession::lastError() const {
    return m_session.lastError();
}

const LatencyRecorder& SessionMenuSession::latency() const {
    return m_session.latency();
}

QString SessionMenuSession::heardLine() const {
    return m_session.heardLine();
}

const LectureClass& SessionMenuSession::currentClass() const {
    return m_session.currentClass();
}

const SpeakerDirectory& SessionMenuSession::directory() const {
    return m_session.directory();
}

// Hands out a changeable store from a const method: the constness covers this adapter, not the
// session behind its reference.
ClassStore& SessionMenuSession::store() const {
    return m_session.store();
}

bool SessionMenuSession::detectsSpeakers() const {
    return m_session.detectsSpeakers();
}

// Asking means that the lanes are not idle, hence the negation.
bool SessionMenuSession::isAsking() const {
    return !m_session.lanes().isIdle();
}

void SessionMenuSession::setStudentQuestionMode(StudentQuestionMode mode) {
    m_session.setStudentQuestionMode(mode);
}

// Not a coroutine itself: it hands the session's task to the caller, who can await it. `stop` does
// the same.
QCoro::Task<void> SessionMenuSession::start() {
    return m_session.start();
}

QCoro::Task<void> SessionMenuSession::stop(bool generateSummary) {
    return m_session.stop(generateSummary);
}

void SessionMenuSession::selectClass(const QUuid& id) {
    m_session.selectClass(id);
}

void SessionMenuSession::renameCurrentClass(const QString& name) {
    m_session.renameCurrentClass(name);
}

void SessionMenuSession::deleteCurrentClass() {
    m_session.deleteCurrentClass();
}

void SessionMenuSession::markLastSpeakerAsTeacher() {
    m_session.markLastSpeakerAsTeacher();
}

void SessionMenuSession::renameProfile(const QUuid& id, const QString& name) {
    m_session.renameProfile(id, name);
}

void SessionMenuSession::mergeProfile(const QUuid& source, const QUuid& target) {
    m_session.mergeProfile(source, target);
}

void SessionMenuSession::deleteProfile(const QUuid& id) {
    m_session.deleteProfile(id);
}

void SessionMenuSession::saveVoice(const QString& cluster, const QString& name) {
    m_session.saveVoice(cluster, name);
}

void SessionMenuSession::deleteAllVoiceData() {
    m_session.deleteAllVoiceData();
}

// The question goes first and the answer second, both within one call, so no other main-thread
// work comes between them.
void SessionMenuSession::present(const QString& question, const QString& answer,
                                 const QString& askedBy, bool dimmed) {
    m_island.showQuestion(question, askedBy, dimmed);
    m_island.updateAnswer(answer, true);
}

} // namespace quorb::lecture
