#pragma once

#include "Segment.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace quorb::lecture {

// The final transcript of one lecture, and every text cut from it for the answer engine. Texts
// are labelled lines joined by single line feeds; lengths count user-perceived characters.
class TranscriptBuffer {
public:
    const QList<Segment>& segments() const { return m_segments; }

    QString rollingSummary() const { return m_rollingSummary; }
    void setRollingSummary(const QString& summary) { m_rollingSummary = summary; }

    // The new segment's index; nothing for a blank text.
    std::optional<int> appendFinal(const QString& text, const QDateTime& at, double audioStart,
                                   double audioEnd, const SpeakerLabel& speaker);
    // A position outside the buffer is ignored.
    void setSpeaker(const SpeakerLabel& speaker, int segment);
    // Indices, oldest first, of the unsettled segments among the last `limit`.
    QList<int> unsettledIndices(int limit) const;
    // The segments at most `seconds` old (or dated after now), without `excluding`, keeping the
    // newest `maxCharacters` characters.
    QString context(double seconds, const QDateTime& now, const QSet<int>& excluding,
                    int maxCharacters) const;
    // In the given order; repeats allowed, positions outside the buffer skipped.
    QString labeledText(const QList<int>& indices) const;
    // The characters of all segment texts, labels and line feeds not counted.
    qsizetype totalCharacters() const;
    QString fullText(int maxCharacters) const;
    // From a position (a negative one counts as 0) to the end.
    QString text(int fromSegment) const;

private:
    QList<Segment> m_segments;
    QString m_rollingSummary;
};

} // namespace quorb::lecture
