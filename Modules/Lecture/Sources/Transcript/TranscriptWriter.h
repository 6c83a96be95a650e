#pragma once

#include "Classes/DetectionRecord.h"
#include "Segment.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quorb::lecture {

// A stretch of the lecture with no audio: the microphone was lost from `from` until `to`.
struct AudioGap {
    QDateTime from;
    QDateTime to;
};

// Writes one listening session's Markdown transcript under ~/Documents/Lectures/<class folder>/
// and the class's running question log, "Questions.md", beside it. Lines and question blocks
// are appended as they come; `finalize` rewrites the whole file in time order with the summary,
// the link to the log and the timing lines. Main thread only.
//
// Both files are created new with mode 0600 and never through a link: a transcript name already
// taken, by anything, moves on to the next suffix.
class TranscriptWriter {
public:
    // Makes the class folder, creates the transcript "<yyyy-MM-dd-HHmm>[-n].md" with its header
    // and keeps it open for appending. `classFolderName` is `LectureClass::folderName()`.
    // Throws TranscriptWriterError.
    TranscriptWriter(const QString& className, const QString& classFolderName,
                     const QDateTime& startedAt);
    ~TranscriptWriter();
    TranscriptWriter(const TranscriptWriter&) = delete;
    TranscriptWriter& operator=(const TranscriptWriter&) = delete;

    // The transcript file; its file name goes into each question record.
    const QString& url() const { return m_url; }
    const QString& classFolder() const { return m_classFolder; }
    const QString& className() const { return m_className; }
    const QDateTime& startedAt() const { return m_startedAt; }
    bool isOpen() const { return m_fd >= 0; }

    // Appended at once; nothing after `close` or `finalize`. Write failures are ignored.
    void appendSegment(const QDateTime& time, const QString& speaker, const QString& text);
    void appendQuestion(const DetectionRecord& record);
    // A stretch without audio: its line is appended at once, and the final text places it
    // before the first segment that began after it began.
    void appendGap(const QDateTime& from, const QDateTime& to);
    // Adds the record to "Questions.md", creating it with its heading when missing. Works after
    // `close` too; any failure loses the entry silently.
    void appendToClassQuestionLog(const DetectionRecord& record);

    // Closes the file and replaces it, atomically, with the final transcript: the segments with
    // their labels as they stand, each record placed before the first segment it precedes, the
    // summary section when a summary is given (even empty), the link to the question log and the
    // timing section when there are lines, and each stretch without audio before the first
    // segment that began after it began. When the rewrite fails the live file stays.
    void finalize(const std::vector<Segment>& segments, const std::vector<DetectionRecord>& records,
                  const std::optional<QString>& summary, const QStringList& timing);
    void close();
    // For a start that failed before anything was said: closes the file and removes it, when it
    // is still the file this writer made (not something put in its place).
    void discard();

    // The texts as written.
    static QString header(const QString& className, const QDateTime& startedAt);
    static QString segmentLine(const QDateTime& time, const QString& speaker, const QString& text);
    static QString questionBlock(const DetectionRecord& record);
    static QString gapLine(const AudioGap& gap);
    static QString logHeading(const QString& className);
    static QString logEntry(const DetectionRecord& record, const QString& transcriptName);
    static QString finalText(const QString& header, const std::vector<Segment>& segments,
                             const std::vector<DetectionRecord>& records,
                             const std::optional<QString>& summary, const QStringList& timing,
                             const QString& className, const std::vector<AudioGap>& gaps = {});

private:
    void append(const QString& text);

    QString m_url;
    QString m_classFolder;
    QString m_className;
    QDateTime m_startedAt;
    int m_fd = -1;
    std::vector<AudioGap> m_gaps;
};

} // namespace quorb::lecture
