#pragma once

#include "Classes/ClassStore.h"
#include "Classes/LectureClass.h"
#include "Classes/StudentQuestionMode.h"
#include "Questions/LatencyRecorder.h"
#include "Speakers/SpeakerDirectory.h"
#include "TembrelError.h"

#include <QString>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include <optional>

namespace quorb::lecture {

// What the lecture menu reads of the running lecture and asks of it: the live session, its
// class store and the island. The Lecture controller provides it over its session and island.
// Main thread only.
class LectureMenuSession {
public:
    enum class State { idle, starting, listening, stopping, error };

    virtual ~LectureMenuSession() = default;

    virtual State state() const = 0;
    virtual QString statusDetail() const = 0;
    virtual bool hasWarning() const = 0;
    virtual std::optional<TembrelError> lastError() const = 0;
    virtual const LatencyRecorder& latency() const = 0;
    virtual QString heardLine() const = 0;
    virtual const LectureClass& currentClass() const = 0;
    virtual const SpeakerDirectory& directory() const = 0;
    virtual ClassStore& store() const = 0;
    // Speaker detection runs in this listening session.
    virtual bool detectsSpeakers() const = 0;
    // The routine or the fast question lane has a task running.
    virtual bool isAsking() const = 0;

    // Sets the current class's student-question mode in place (the running session uses it
    // for its next question) and reports the change; the menu saves the class itself.
    virtual void setStudentQuestionMode(StudentQuestionMode mode) = 0;

    virtual QCoro::Task<void> start() = 0;
    virtual QCoro::Task<void> stop(bool generateSummary) = 0;
    virtual void selectClass(const QUuid& id) = 0;
    virtual void renameCurrentClass(const QString& name) = 0;
    virtual void deleteCurrentClass() = 0;
    virtual void markLastSpeakerAsTeacher() = 0;
    virtual void renameProfile(const QUuid& id, const QString& name) = 0;
    virtual void mergeProfile(const QUuid& source, const QUuid& target) = 0;
    virtual void deleteProfile(const QUuid& id) = 0;
    virtual void saveVoice(const QString& cluster, const QString& name) = 0;
    virtual void deleteAllVoiceData() = 0;

    // Shows a finished question and answer on the island.
    virtual void present(const QString& question, const QString& answer, const QString& askedBy,
                         bool dimmed) = 0;

    bool isLive() const {
        const State s = state();
        return s == State::starting || s == State::listening || s == State::stopping;
    }
};

} // namespace quorb::lecture
