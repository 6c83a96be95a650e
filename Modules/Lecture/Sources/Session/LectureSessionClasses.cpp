// The current class and the class-time loop.
#include "LectureSession.h"

#include "Classes/ClassScheduler.h"
#include "Logging.h"

#include <QPointer>

namespace quorb::lecture {

namespace {

// Keeps one class current and follows the user's class times: a loop looks at the schedule about
// every 30 seconds, switches to the class whose time it is and starts or ends listening. Picks by
// hand and by schedule both go through selectClass, which refuses while the session is busy.
constexpr double scheduleInterval = 30;

} // namespace

void LectureSession::makeCurrent(const LectureClass& lectureClass) {
    if (lectureClass.id != m_currentClass.id) {
        // Voices waiting for their delayed save belong to the class being left.
        saveProfilesNow();
        dropPendingProfileSave();
    }
    m_currentClass = lectureClass;
    writeCurrentClassID();
}

void LectureSession::selectClass(const QUuid& id) {
    if (isBusy())
        return;
    const std::optional<LectureClass> lectureClass = m_store.get(id);
    if (!lectureClass)
        return;
    makeCurrent(*lectureClass);
    changed();
}

void LectureSession::renameCurrentClass(const QString& name) {
    try {
        m_store.rename(m_currentClass.id, name);
    } catch (const std::exception& e) {
        qCWarning(sessionLog, "renaming the class failed: %s", e.what());
    }
    // Read back from the store rather than set from the argument, so after a failed rename the
    // session still shows what the store holds.
    if (const auto renamed = m_store.get(m_currentClass.id))
        m_currentClass = *renamed;
    changed();
}

void LectureSession::deleteCurrentClass() {
    if (isBusy())
        return;
    try {
        m_store.deleteClass(m_currentClass.id);
    } catch (const std::exception& e) {
        qCWarning(sessionLog, "deleting the class failed: %s", e.what());
    }
    if (m_directoryClass == m_currentClass.id) {
        // Its voices go with it: an unsaved one must not bring its folder back.
        dropPendingProfileSave();
        m_directory = freshDirectory({});
    }
    makeCurrent(fallbackClass());
    changed();
}

void LectureSession::reloadCurrentClass() {
    // Copied before the reload overwrites it, to tell below whether the class times changed.
    const QList<ClassSlot> schedule = m_currentClass.settings.schedule;
    if (const auto reloaded = m_store.get(m_currentClass.id))
        m_currentClass = *reloaded;
    m_feed->setClassName(m_currentClass.name);
    if (isBusy())
        loadClassNotes();
    if (m_currentClass.settings.schedule != schedule) {
        // Forgetting the applied occurrence lets the tick below apply a class time already under
        // way again, with its new settings.
        m_appliedSlotKey.reset();
        scheduleTick(now());
    }
    changed();
}

void LectureSession::setStudentQuestionMode(StudentQuestionMode mode) {
    m_currentClass.settings.studentQuestionMode = mode;
    changed();
}

void LectureSession::startScheduler() {
    if (m_scheduleTask)
        m_scheduleTask->cancel();
    const CancelToken token;
    m_scheduleTask = token;
    // The task runs at once up to its first sleep, so the first tick happens before this returns.
    scheduleLoop(token);
}

void LectureSession::stopScheduler() {
    if (m_scheduleTask)
        m_scheduleTask->cancel();
    m_scheduleTask.reset();
}

QCoro::Task<void> LectureSession::scheduleLoop(CancelToken cancel) {
    QPointer<LectureSession> self(this);
    while (self && !cancel.isCancelled()) {
        scheduleTick(now());
        // A local copy keeps the function alive while the coroutine is suspended, even if the
        // session is destroyed meanwhile.
        const SleepFn sleep = m_sleep;
        try {
            co_await sleep(scheduleInterval, cancel);
        } catch (...) {
            // An interrupted sleep goes on to the cancellation check.
        }
    }
}

void LectureSession::scheduleTick(const QDateTime& now) {
    const std::optional<ClassScheduler::Match> match =
        ClassScheduler::active(now, m_store.list(), m_zone);
    const std::optional<QString> key =
        match ? std::optional<QString>(ClassScheduler::occurrenceKey(*match, now, m_zone))
              : std::nullopt;

    // Only listening that a class time started ends with it. While the session is busy but not yet
    // listening, the key stays, so a later tick can still stop it.
    if (m_autoStartedKey) {
        if (!match || key != m_autoStartedKey) {
            // The class time that started listening is over.
            if (m_state == SessionState::listening()) {
                m_autoStartedKey.reset();
                stop(true);
            } else if (!isBusy()) {
                m_autoStartedKey.reset();
            }
        } else if (!isBusy()) {
            // Listening was stopped by hand during that class time.
            m_autoStartedKey.reset();
        }
    }
    if (!match || key == m_appliedSlotKey)
        return;
    // Set before the busy check and kept when the class time ends: each tick of one occurrence
    // after the first returns above. A lecture stopped by hand halfway is therefore not started
    // again 30 seconds later.
    m_appliedSlotKey = key;
    if (isBusy())
        return;
    if (match->classID != m_currentClass.id) {
        selectClass(match->classID);
        setStatusDetail(m_currentClass.name + QStringLiteral(", from your class times"));
    }
    if (match->slot.autoListen) {
        m_autoStartedKey = key;
        start();
    }
}

} // namespace quorb::lecture
