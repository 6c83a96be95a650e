#pragma once

#include "Classes/ClassMemory.h"
#include "Classes/ClassSlot.h"
#include "Classes/LectureClass.h"
#include "Classes/StudentQuestionMode.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

namespace quorb::lecture {

// The edited copy of one class and its memory, shown by the class settings window. Nothing here
// touches the store; Save applies it to what the store holds then.
class ClassDraft : public QObject {
    Q_OBJECT
public:
    ClassDraft(const LectureClass& lectureClass, const ClassMemory& memory,
               QObject* parent = nullptr);

    const QUuid& classID() const { return m_classID; }
    const QString& name() const { return m_name; }
    StudentQuestionMode mode() const { return m_mode; }
    const QList<ClassSlot>& slotList() const { return m_slotList; }
    const QString& notes() const { return m_notes; }
    // Oldest first, less the forgotten ones.
    const QList<ClassMemory::Lecture>& lectures() const { return m_lectures; }
    // The lectures the user forgot; Save removes only these from the stored memory.
    const QSet<QUuid>& forgotten() const { return m_forgotten; }

    void setName(const QString& name);
    void setMode(StudentQuestionMode mode);
    void setNotes(const QString& notes);
    // Monday to Friday, 09:00 to 10:00, not listening by itself.
    void addSlot();
    // Removes every slot with the id.
    void removeSlot(const QUuid& id);
    void toggleDay(qsizetype slot, int weekday);
    // Minutes of the day as picked; nothing is clamped until Save.
    void setStart(qsizetype slot, int minutes);
    void setEnd(qsizetype slot, int minutes);
    void setAutoListen(qsizetype slot, bool on);
    // Removes every lecture with the id.
    void forget(const QUuid& lectureID);

    // `stored` with the draft's name (when not blank after trimming), mode and class times:
    // times without days dropped, the rest clamped to a non-empty span within the day.
    LectureClass applied(LectureClass stored) const;
    // `stored` with the draft's notes as typed and without the forgotten lectures, so that a
    // lecture remembered while the window was open is kept.
    ClassMemory applied(ClassMemory stored) const;

Q_SIGNALS:
    // Any field changed.
    void changed();
    // Slots were added or removed.
    void slotsChanged();
    // The days of the slot at `slot` changed.
    void daysChanged(qsizetype slot);
    void lecturesChanged();

private:
    QUuid m_classID;
    QString m_name;
    StudentQuestionMode m_mode;
    QList<ClassSlot> m_slotList;
    QString m_notes;
    QList<ClassMemory::Lecture> m_lectures;
    QSet<QUuid> m_forgotten;
};

} // namespace quorb::lecture
