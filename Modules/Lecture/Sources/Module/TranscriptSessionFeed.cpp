/*
 * Passes the session's transcript updates on to the feed object behind the transcript window. Most
 * calls go straight through; the rest adapt types, packing a line's parts into a row and turning
 * empty or invalid values into optionals and back.
 */
#include "TranscriptSessionFeed.h"

#include "TranscriptFeed.h"

namespace quorb::lecture {

void TranscriptSessionFeed::reset(const QString& className) {
    m_feed.reset(className);
}

void TranscriptSessionFeed::setClassName(const QString& className) {
    m_feed.setClassName(className);
}

void TranscriptSessionFeed::append(int id, const QDateTime& time, const QString& speaker,
                                   bool isTeacher, const QString& text) {
    TranscriptFeed::Row row;
    row.id = id;
    row.time = time;
    row.speaker = speaker;
    row.isTeacher = isTeacher;
    row.text = text;
    m_feed.append(row);
}

// A row outside the list and a row without a note both give an empty string, so callers cannot
// tell them apart.
QString TranscriptSessionFeed::note(int row) const {
    const auto& rows = m_feed.rows();
    // The sign is tested first, so the cast to an unsigned index only sees values from 0 up.
    if (row < 0 || std::size_t(row) >= rows.size())
        return {};
    return rows[std::size_t(row)].note.value_or(QString());
}

void TranscriptSessionFeed::setNote(const QString& note, int row) {
    m_feed.setNote(note, row);
}

void TranscriptSessionFeed::setSpeaker(const SpeakerLabel& label, int row) {
    m_feed.setSpeaker(label, row);
}

void TranscriptSessionFeed::setNotice(const QString& notice) {
    m_feed.setNotice(notice);
}

void TranscriptSessionFeed::setListening(bool listening) {
    m_feed.setListening(listening);
}

void TranscriptSessionFeed::setAsking(bool asking) {
    m_feed.setAsking(asking);
}

void TranscriptSessionFeed::setCanLabel(bool canLabel) {
    m_feed.setCanLabel(canLabel);
}

void TranscriptSessionFeed::setLivePartial(const QString& text) {
    m_feed.live().setPartial(text);
}

void TranscriptSessionFeed::setLiveLastHeardAt(const QDateTime& time) {
    // An invalid time is how a caller says that nothing was heard; the feed gets an empty optional
    // for it.
    m_feed.live().setLastHeardAt(time.isValid() ? std::optional<QDateTime>(time) : std::nullopt);
}

} // namespace quorb::lecture
