/*
 * Wraps a transcript writer in the interface the session works with, so the session depends on
 * that interface alone. The wrapped writer is built together with this object and lives exactly as
 * long.
 */
#pragma once

#include "SessionWriter.h"
#include "TranscriptWriter.h"

namespace quorb::lecture {

// The Markdown transcript writer as the lecture session uses it.
class TranscriptSessionWriter : public SessionWriter {
public:
    // Throws TranscriptWriterError when the transcript cannot be created.
    TranscriptSessionWriter(const QString& className, const QString& classFolderName,
                            const QDateTime& startedAt)
        : m_writer(className, classFolderName, startedAt) {}

    void appendSegment(const QDateTime& time, const QString& speaker, const QString& text) override;
    void appendQuestion(const DetectionRecord& record) override;
    void appendToClassQuestionLog(const DetectionRecord& record) override;
    void finalize(const QList<Segment>& segments, const QList<DetectionRecord>& records,
                  const std::optional<QString>& summary, const QStringList& timing) override;
    void appendGap(const QDateTime& from, const QDateTime& to) override;
    void close() override;
    void discard() override;
    QString fileName() const override;

    // Gives access to what the session interface does not offer; the reference is valid only while
    // this object lives.
    TranscriptWriter& writer() { return m_writer; }

private:
    // Held by value, so an exception from its constructor means that this object never exists
    // either.
    TranscriptWriter m_writer;
};

} // namespace quorb::lecture
