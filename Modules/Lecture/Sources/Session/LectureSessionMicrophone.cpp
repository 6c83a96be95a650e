// A microphone lost while listening (the sound server restarted, crashed or stalled), or silent
// for a while; and a sound server that offers no microphone at all.
#include "AudioCaptureError.h"
#include "DiagnosticLog.h"
#include "LectureSession.h"
#include "Logging.h"

#include <QPointer>

#include <algorithm>

namespace quorb::lecture {

namespace {
const QString waitingText = QStringLiteral("Microphone lost. Waiting for it to come back…");
} // namespace

void LectureSession::microphoneLost(const QString& why) {
    if (m_state != SessionState::listening() || !m_capture || m_microphoneWait)
        return;
    const QString line = QStringLiteral("microphone: lost (%1); waiting up to %2 s for it")
                             .arg(why)
                             .arg(m_services.microphoneGrace);
    qCWarning(sessionLog, "%s", qPrintable(line));
    DiagnosticLog::append(line, DiagnosticLog::latencyLog);
    // Audio times are on the capture's clock: so are the ends of the stretch without audio.
    m_audioMissingFrom = m_capture->heardUntil().value_or(m_capture->startedAt());
    showWait();
    const CancelToken cancel;
    m_microphoneWait = cancel;
    bringMicrophoneBack(cancel);
}

QCoro::Task<void> LectureSession::bringMicrophoneBack(CancelToken cancel) {
    QPointer<LectureSession> self(this);
    const QDateTime lostAt = now();
    const double grace = m_services.microphoneGrace;
    for (;;) {
        const double left = grace - double(lostAt.msecsTo(now())) / 1000;
        if (left <= 0)
            break;
        AudioCapture* capture = m_capture.get();
        const double timeout = std::min(left, m_services.microphoneTimeout);
        bool back = false;
        try {
            co_await capture->reopen(timeout);
            back = true;
        } catch (...) {
        }
        if (!self || cancel.isCancelled())
            co_return;
        if (back) {
            microphoneBack();
            co_return;
        }
        try {
            const SleepFn sleep = m_sleep;
            co_await sleep(m_services.microphoneRetry, cancel);
        } catch (const Cancelled&) {
            co_return;
        }
        if (!self || cancel.isCancelled())
            co_return;
    }

    // Not back in time: the lecture ends as it does when the microphone is unplugged, and the
    // state says why.
    const QString line =
        QStringLiteral("microphone: not back within %1 s; the lecture ends").arg(grace);
    qCWarning(sessionLog, "%s", qPrintable(line));
    DiagnosticLog::append(line, DiagnosticLog::latencyLog);
    co_await stop(true);
    if (!self)
        co_return;
    const QString message = AudioCaptureError::noInput().description();
    setState(SessionState::error(message));
    setStatusDetail(message);
}

void LectureSession::microphoneBack() {
    noteMissingAudio();
    m_microphoneWait.reset();
    const QString line = QStringLiteral("microphone: back, audio missing from %1 to %2")
                             .arg(m_audioMissingFrom.toString(Qt::ISODateWithMs),
                                  QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
    qCInfo(sessionLog, "%s", qPrintable(line));
    DiagnosticLog::append(line, DiagnosticLog::latencyLog);
    hideWait();
}

void LectureSession::showWait() {
    if (m_waitShown)
        return;
    m_waitShown = true;
    m_detailBeforeLoss = m_statusDetail;
    m_warningBeforeLoss = m_hasWarning;
    // Nothing says "listening" while nothing is heard: not the status line, not the island.
    m_notch.setNotice(waitingText);
    m_feed->setNotice(waitingText);
    setHasWarning(true);
    setStatusDetail(waitingText);
}

void LectureSession::hideWait() {
    if (!m_waitShown)
        return;
    m_waitShown = false;
    m_notch.setNotice(QString());
    m_feed->setNotice(QString());
    // Unless something else has been said meanwhile, the line goes back to what it was.
    if (m_statusDetail == waitingText) {
        setHasWarning(m_warningBeforeLoss);
        setStatusDetail(m_detailBeforeLoss);
    } else {
        changed();
    }
}

void LectureSession::checkQuiet() {
    // Once lost, the wait goes on until the microphone is back or the lecture ends.
    if (m_state != SessionState::listening() || !m_capture || m_microphoneWait)
        return;
    const std::optional<double> silent = m_capture->silentFor();
    if (!silent)
        return;
    if (*silent >= m_services.quietSeconds)
        showWait();
    else
        hideWait();
}

void LectureSession::noteNoInput() {
    if (isBusy())
        return;
    const QString message = AudioCaptureError::noInput().description();
    setState(SessionState::error(message));
    setStatusDetail(message);
}

void LectureSession::noteInputBack() {
    if (m_state != SessionState::error(AudioCaptureError::noInput().description()))
        return;
    setStatusDetail(QString());
    setState(SessionState::idle());
}

void LectureSession::endMicrophoneWait() {
    // The stop says what comes next; the island and the transcript window no longer wait.
    if (m_waitShown) {
        m_waitShown = false;
        m_notch.setNotice(QString());
        m_feed->setNotice(QString());
    }
    if (!m_microphoneWait)
        return;
    m_microphoneWait->cancel();
    m_microphoneWait.reset();
    noteMissingAudio();
}

void LectureSession::noteMissingAudio() {
    if (m_writer)
        m_writer->appendGap(m_audioMissingFrom,
                            std::max(m_audioMissingFrom, QDateTime::currentDateTime()));
}

} // namespace quorb::lecture
