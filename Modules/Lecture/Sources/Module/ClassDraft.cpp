/*
 * Holds the pending edits of one class as copies taken at construction, so they can be dropped or
 * merged later. A setter that finds its value already held returns without a signal; otherwise it
 * stores first and emits after, so a listener reads the new state. Adding or removing an entry and
 * toggling a day emit a specific signal before changed(). The two applied() overloads lay the
 * edits over whatever stored copy they are given and leave the draft as it is.
 */
#include "ClassDraft.h"

namespace quorb::lecture {

ClassDraft::ClassDraft(const LectureClass& lectureClass, const ClassMemory& memory, QObject* parent)
    : QObject(parent)
    , m_classID(lectureClass.id)
    , m_name(lectureClass.name)
    , m_mode(lectureClass.settings.studentQuestionMode)
    , m_slotList(lectureClass.settings.schedule)
    , m_notes(memory.notes)
    , m_lectures(memory.lectures) {}

void ClassDraft::setName(const QString& name) {
    if (name == m_name)
        return;
    m_name = name;
    Q_EMIT changed();
}

void ClassDraft::setMode(StudentQuestionMode mode) {
    if (mode == m_mode)
        return;
    m_mode = mode;
    Q_EMIT changed();
}

void ClassDraft::setNotes(const QString& notes) {
    if (notes == m_notes)
        return;
    m_notes = notes;
    Q_EMIT changed();
}

void ClassDraft::addSlot() {
    ClassSlot slot;
    slot.id = QUuid::createUuid();
    slot.weekdays = {2, 3, 4, 5, 6};
    // Minutes since midnight: 9 * 60 and 10 * 60.
    slot.start = 540;
    slot.end = 600;
    slot.autoListen = false;
    m_slotList.append(slot);
    Q_EMIT slotsChanged();
    Q_EMIT changed();
}

void ClassDraft::removeSlot(const QUuid& id) {
    if (m_slotList.removeIf([&](const ClassSlot& slot) { return slot.id == id; }) == 0)
        return;
    Q_EMIT slotsChanged();
    Q_EMIT changed();
}

void ClassDraft::toggleDay(qsizetype slot, int weekday) {
    if (slot < 0 || slot >= m_slotList.size())
        return;
    std::set<int>& days = m_slotList[slot].weekdays;
    // erase() returns how many it removed: with {2, 3, 4}, toggling 3 leaves {2, 4}, and toggling
    // it again finds nothing to erase and puts it back.
    if (!days.erase(weekday))
        days.insert(weekday);
    Q_EMIT daysChanged(slot);
    Q_EMIT changed();
}

void ClassDraft::setStart(qsizetype slot, int minutes) {
    // The range is tested first, so the list is not indexed with a bad slot.
    if (slot < 0 || slot >= m_slotList.size() || m_slotList[slot].start == minutes)
        return;
    m_slotList[slot].start = minutes;
    Q_EMIT changed();
}

void ClassDraft::setEnd(qsizetype slot, int minutes) {
    if (slot < 0 || slot >= m_slotList.size() || m_slotList[slot].end == minutes)
        return;
    m_slotList[slot].end = minutes;
    Q_EMIT changed();
}

void ClassDraft::setAutoListen(qsizetype slot, bool on) {
    if (slot < 0 || slot >= m_slotList.size() || m_slotList[slot].autoListen == on)
        return;
    m_slotList[slot].autoListen = on;
    Q_EMIT changed();
}

void ClassDraft::forget(const QUuid& lectureID) {
    if (m_lectures.removeIf([&](const auto& lecture) { return lecture.id == lectureID; }) == 0)
        return;
    // Kept as an id because the merge in applied() works on a stored copy handed in later, not on
    // this list.
    m_forgotten.insert(lectureID);
    Q_EMIT lecturesChanged();
    Q_EMIT changed();
}

LectureClass ClassDraft::applied(LectureClass stored) const {
    const QString name = m_name.trimmed();
    if (!name.isEmpty())
        stored.name = name;
    stored.settings.studentQuestionMode = m_mode;
    // Starts empty and replaces the stored schedule whole: a stored slot that the draft lacks is
    // gone, while a stored lecture goes only if it was forgotten.
    QList<ClassSlot> schedule;
    for (const ClassSlot& slot : m_slotList) {
        if (slot.weekdays.empty())
            continue;
        // Start within the day, end after it and at most midnight.
        schedule.append(ClassSlot(slot.id, slot.weekdays, slot.start, slot.end, slot.autoListen));
    }
    stored.settings.schedule = schedule;
    return stored;
}

ClassMemory ClassDraft::applied(ClassMemory stored) const {
    stored.notes = m_notes;
    stored.lectures.removeIf(
        [&](const ClassMemory::Lecture& lecture) { return m_forgotten.contains(lecture.id); });
    return stored;
}

} // namespace quorb::lecture
