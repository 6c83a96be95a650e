#pragma once

#include "Classes/DetectionRecord.h"
#include "Segment.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorb::lecture {

// The Markdown transcript of one listening session as the session writes it; the transcript
// writer implements it. Write failures after creation are the writer's own business.
class SessionWriter {
public:
    virtual ~SessionWriter() = default;

    virtual void appendSegment(const QDateTime& time, const QString& speaker,
                               const QString& text) = 0;
    // The question block of an answered question, in the transcript.
    virtual void appendQuestion(const DetectionRecord& record) = 0;
    // The same question in the class's question log.
    virtual void appendToClassQuestionLog(const DetectionRecord& record) = 0;
    // Rewrites the file with its closing sections; the writer is done afterwards.
    virtual void finalize(const QList<Segment>& segments, const QList<DetectionRecord>& records,
                          const std::optional<QString>& summary, const QStringList& timing) = 0;
    // A stretch of the lecture without audio (the microphone was lost), placed by its start.
    virtual void appendGap(const QDateTime& from, const QDateTime& to) = 0;
    // Leaves the file as written so far.
    virtual void close() = 0;
    // For a start that failed: the file, which holds nothing but its header, goes.
    virtual void discard() = 0;
    // The transcript's file name, without its folder.
    virtual QString fileName() const = 0;
};

} // namespace quorb::lecture
