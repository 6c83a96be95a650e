/*
 * Answers the lecture menu from a lecture session and sends its commands there, while questions to
 * be shown go to the notch controller. Nothing is cached, so each call reflects the session at
 * that moment. Apart from `state`, which converts the session's kind through `stateOf`, the
 * methods are plain pass-throughs; rules about when a command is allowed are not applied here.
 */
#include "SessionMenuSource.h"

#include "LectureSession.h"
#include "NotchController.h"

namespace quorb::lecture {

// Keeps references only, so the session and the notch controller must both outlive this object.
SessionMenuSource::SessionMenuSource(LectureSession& session, NotchController& notch)
    : m_session(session)
    , m_notch(notch) {}

// Depends on its argument alone, so a kind can be converted without asking the session. A kind
// added to `SessionState` needs a case here too; until then it falls through to idle.
LectureMenuSession::State SessionMenuSource::stateOf(SessionState::Kind kind) {
    switch (kind) {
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

LectureMenuSession::State SessionMenuSource::state() const {
    return stateOf(m_session.state().kind);
}

QString SessionMenuSource::statusDetail() const {
    return m_session.statusDetail();
}

bool SessionMenuSource::hasWarning() const {
    return m_session.hasWarning();
}

std::optional<TembrelError> SessionMenuSource::lastError() const {
    return m_session.lastError();
}

const LatencyRecorder& SessionMenuSource::latency() const {
    return m_session.latency();
}

QString SessionMenuSource::heardLine() const {
    return m_session.heardLine();
}

const LectureClass& SessionMenuSource::currentClass() const {
    return m_session.currentClass();
}

const SpeakerDirectory& SessionMenuSource::directory() const {
    return m_session.directory();
}

// The const applies to this object, not to the session it refers to, which is why a changeable
// store can be returned.
ClassStore& SessionMenuSource::store() const {
    return m_session.store();
}

bool SessionMenuSource::detectsSpeakers() const {
    return m_session.detectsSpeakers();
}

// Takes the session's own answer, where `SessionMenuSession` works it out from the lanes.
bool SessionMenuSource::isAsking() const {
    return m_session.isAsking();
}

void SessionMenuSource::setStudentQuestionMode(StudentQuestionMode mode) {
    m_session.setStudentQuestionMode(mode);
}

QCoro::Task<void> SessionMenuSource::start() {
    return m_session.start();
}

// `generateSummary` is passed on unchanged, and the returned task is the session's own: a caller
// that needs the stop to be complete has to await it.
QCoro::Task<void> SessionMenuSource::stop(bool generateSummary) {
    return m_session.stop(generateSummary);
}

void SessionMenuSource::selectClass(const QUuid& id) {
    m_session.selectClass(id);
}

void SessionMenuSource::renameCurrentClass(const QString& name) {
    m_session.renameCurrentClass(name);
}

void SessionMenuSource::deleteCurrentClass() {
    m_session.deleteCurrentClass();
}

void SessionMenuSource::markLastSpeakerAsTeacher() {
    m_session.markLastSpeakerAsTeacher();
}

void SessionMenuSource::renameProfile(const QUuid& id, const QString& name) {
    m_session.renameProfile(id, name);
}

void SessionMenuSource::mergeProfile(const QUuid& source, const QUuid& target) {
    m_session.mergeProfile(source, target);
}

void SessionMenuSource::deleteProfile(const QUuid& id) {
    m_session.deleteProfile(id);
}

void SessionMenuSource::saveVoice(const QString& cluster, const QString& name) {
    m_session.saveVoice(cluster, name);
}

void SessionMenuSource::deleteAllVoiceData() {
    m_session.deleteAllVoiceData();
}

// Question and answer go over in a single call, so the notch controller decides how they are
// shown, unlike `SessionMenuSession`, which makes two calls to its island.
void SessionMenuSource::present(const QString& question, const QString& answer,
                                const QString& askedBy, bool dimmed) {
    m_notch.present(question, answer, askedBy, dimmed);
}

} // namespace quorb::lecture
