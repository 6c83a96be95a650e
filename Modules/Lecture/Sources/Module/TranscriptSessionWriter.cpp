/*
 * Forwards the session's transcript output to the concrete writer it wraps. Segments, questions
 * and gaps are appended as they come, and the session closes the transcript with a finalize call
 * or drops it with a discard.
 */
#include "TranscriptSessionWriter.h"

#include <QFileInfo>

namespace quorb::lecture {

void TranscriptSessionWriter::appendSegment(const QDateTime& time, const QString& speaker,
                                            const QString& text) {
    m_writer.appendSegment(time, speaker, text);
}

void TranscriptSessionWriter::appendQuestion(const DetectionRecord& record) {
    m_writer.appendQuestion(record);
}

void TranscriptSessionWriter::appendToClassQuestionLog(const DetectionRecord& record) {
    m_writer.appendToClassQuestionLog(record);
}

void TranscriptSessionWriter::finalize(const QList<Segment>& segments,
                                       const QList<DetectionRecord>& records,
                                       const std::optional<QString>& summary,
                                       const QStringList& timing) {
    // The session keeps Qt lists while the writer takes vectors, so both are copied in full, once
    // per finalize.
    const std::vector<Segment> allSegments(segments.begin(), segments.end());
    const std::vector<DetectionRecord> allRecords(records.begin(), records.end());
    m_writer.finalize(allSegments, allRecords, summary, timing);
}

void TranscriptSessionWriter::appendGap(const QDateTime& from, const QDateTime& to) {
    m_writer.appendGap(from, to);
}

void TranscriptSessionWriter::close() {
    m_writer.close();
}

void TranscriptSessionWriter::discard() {
    m_writer.discard();
}

QString TranscriptSessionWriter::fileName() const {
    // Only the last path component is returned: "/a/b/c.md" gives "c.md".
    return QFileInfo(m_writer.url()).fileName();
}

} // namespace quorb::lecture
