/*
 * Holds the transcript's rows and header facts and signals changes to them. Each setter compares
 * first, stores second and emits last, so a listener that reads the feed back sees the new value
 * and an unchanged write causes no redraw. Rows are found by position, which works because
 * `append` accepts a new row only when its id equals its place in the vector.
 */
#include "TranscriptFeed.h"

#include "Speakers/SpeakerRole.h"

namespace quorb::lecture {

// The live part is a child of the feed, so it is destroyed with it.
TranscriptFeed::TranscriptFeed(QObject* parent)
    : QObject(parent)
    , m_live(new Live(this)) {}

void TranscriptFeed::setClassName(const QString& name) {
    if (name == m_className)
        return;
    m_className = name;
    emit classNameChanged();
}

void TranscriptFeed::setListening(bool listening) {
    if (listening == m_listening)
        return;
    m_listening = listening;
    emit listeningChanged();
}

void TranscriptFeed::setAsking(bool asking) {
    if (asking == m_asking)
        return;
    m_asking = asking;
    emit askingChanged();
}

void TranscriptFeed::setNotice(const QString& notice) {
    if (notice == m_notice)
        return;
    m_notice = notice;
    emit noticeChanged();
}

void TranscriptFeed::setIslandText(const QString& text) {
    if (text == m_islandText)
        return;
    m_islandText = text;
    emit islandTextChanged();
}

void TranscriptFeed::setCanLabel(bool canLabel) {
    if (canLabel == m_canLabel)
        return;
    m_canLabel = canLabel;
    emit canLabelChanged();
}

void TranscriptFeed::reset(const QString& className) {
    // The rows go first: a `rowsReset` listener still sees the old partial text, and hears
    // `partialChanged` afterwards if there was any.
    if (!m_rows.empty()) {
        m_rows.clear();
        emit rowsReset();
    }
    m_live->setPartial(QString());
    // A new lecture has heard nothing yet: the header must not count from the last one.
    m_live->setLastHeardAt(std::nullopt);
    setNotice(QString());
    setClassName(className);
}

// With three rows held, id 3 is added, id 1 replaces the second row, and ids 5 and -1 are dropped.
// Refusing gaps keeps each id equal to its index.
void TranscriptFeed::append(const Row& row) {
    const auto count = qint64(m_rows.size());
    if (row.id == count) {
        m_rows.push_back(row);
        emit rowAppended(row.id);
    } else if (row.id >= 0 && row.id < count) {
        Row& existing = m_rows[size_t(row.id)];
        if (existing == row)
            return;
        // Replaces the whole row, including its note and speaker, with what the caller passes.
        existing = row;
        emit rowChanged(row.id);
    }
}

void TranscriptFeed::setNote(const QString& note, qint64 index) {
    if (index < 0 || index >= qint64(m_rows.size()))
        return;
    Row& row = m_rows[size_t(index)];
    if (row.note == note)
        return;
    row.note = note;
    emit rowChanged(index);
}

QString TranscriptFeed::speakerText(const SpeakerLabel& label) {
    // An unknown speaker is simply unknown, never "Unknown (?)".
    if (label.name == QLatin1String("Unknown"))
        return label.name;
    return label.display();
}

void TranscriptFeed::setSpeaker(const SpeakerLabel& label, qint64 index) {
    if (index < 0 || index >= qint64(m_rows.size()))
        return;
    Row& row = m_rows[size_t(index)];
    const QString speaker = speakerText(label);
    const bool isTeacher = label.role == SpeakerRole::teacher;
    // Both are compared because the role can change while the text stays the same, and the row's
    // colour and weight depend on the role.
    if (row.speaker == speaker && row.isTeacher == isTeacher)
        return;
    row.speaker = speaker;
    row.isTeacher = isTeacher;
    emit rowChanged(index);
}

} // namespace quorb::lecture
