#pragma once

#include "Speakers/SpeakerLabel.h"

#include <QDateTime>
#include <QString>

namespace quorb::lecture {

// The transcript window's model as the lecture session fills it; the transcript feed
// implements it. Rows are keyed by their segment index.
class SessionFeed {
public:
    virtual ~SessionFeed() = default;

    // Empties the rows, the notice and the live line for a new listening session.
    virtual void reset(const QString& className) = 0;
    virtual void setClassName(const QString& className) = 0;
    virtual void append(int id, const QDateTime& time, const QString& speaker, bool isTeacher,
                        const QString& text) = 0;
    // The row's note; empty for none or an unknown row.
    virtual QString note(int row) const = 0;
    virtual void setNote(const QString& note, int row) = 0;
    virtual void setSpeaker(const SpeakerLabel& label, int row) = 0;
    virtual void setNotice(const QString& notice) = 0;
    virtual void setListening(bool listening) = 0;
    virtual void setAsking(bool asking) = 0;
    virtual void setCanLabel(bool canLabel) = 0;
    // The live line: the partial text still being spoken, and when something was last heard.
    virtual void setLivePartial(const QString& text) = 0;
    virtual void setLiveLastHeardAt(const QDateTime& time) = 0;
};

} // namespace quorb::lecture
