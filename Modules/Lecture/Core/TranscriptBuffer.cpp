/*
 * Collects final speech results as numbered segments and cuts labelled text from them. Segments
 * are only appended, so an index handed out by appendFinal stays valid for setSpeaker and
 * labeledText later. The cuts by length keep the end of the text, since the newest speech is last.
 */
#include "TranscriptBuffer.h"

#include "UserCharacters.h"

#include <QStringList>

#include <algorithm>

namespace quorb::lecture {

namespace {
QString newest(const QString& text, int maxCharacters) {
    // A negative limit fails this test even for an empty text; it is then raised to 0 below, which
    // gives an empty result.
    if (UserCharacters::count(text) <= maxCharacters)
        return text;
    return UserCharacters::last(text, std::max(0, maxCharacters));
}
} // namespace

std::optional<int> TranscriptBuffer::appendFinal(const QString& text, const QDateTime& at,
                                                 double audioStart, double audioEnd,
                                                 const SpeakerLabel& speaker) {
    const QString trimmed = UserCharacters::trimmed(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    // The index is the segment's position in the list, and the other methods rely on the two being
    // equal.
    const int index = int(m_segments.size());
    // An end before the start becomes the start: 12.0 to 11.5 is stored as 12.0 to 12.0, so a
    // segment's length is not negative.
    const double end = audioEnd > audioStart ? audioEnd : audioStart;
    m_segments.append(Segment{index, at, audioStart, end, trimmed, speaker});
    return index;
}

void TranscriptBuffer::setSpeaker(const SpeakerLabel& speaker, int segment) {
    if (segment >= 0 && segment < m_segments.size())
        m_segments[segment].speaker = speaker;
}

QList<int> TranscriptBuffer::unsettledIndices(int limit) const {
    QList<int> result;
    // With 10 segments and a limit of 3 the scan starts at 7. A limit above the size starts at 0,
    // and a zero or negative one starts at the end and finds nothing.
    const qsizetype from = std::max<qsizetype>(0, m_segments.size() - std::max(0, limit));
    for (qsizetype i = from; i < m_segments.size(); ++i)
        if (!m_segments[i].speaker.isSettled)
            result.append(m_segments[i].index);
    return result;
}

QString TranscriptBuffer::context(double seconds, const QDateTime& now, const QSet<int>& excluding,
                                  int maxCharacters) const {
    QStringList lines;
    for (const Segment& segment : m_segments) {
        if (excluding.contains(segment.index))
            continue;
        // Negative for a segment dated after `now`, which therefore passes the age test.
        const double age = double(segment.time.msecsTo(now)) / 1000.0;
        if (age <= seconds)
            lines.append(segment.labeledLine());
    }
    // The cut is made on the joined text, so the oldest line kept may lose its label or its first
    // words.
    return newest(lines.join(QLatin1Char('\n')), maxCharacters);
}

QString TranscriptBuffer::labeledText(const QList<int>& indices) const {
    QStringList lines;
    for (const int index : indices)
        if (index >= 0 && index < m_segments.size())
            lines.append(m_segments[index].labeledLine());
    return lines.join(QLatin1Char('\n'));
}

qsizetype TranscriptBuffer::totalCharacters() const {
    qsizetype total = 0;
    for (const Segment& segment : m_segments)
        total += UserCharacters::count(segment.text);
    return total;
}

QString TranscriptBuffer::fullText(int maxCharacters) const {
    return newest(text(0), maxCharacters);
}

QString TranscriptBuffer::text(int fromSegment) const {
    QStringList lines;
    for (qsizetype i = std::max(0, fromSegment); i < m_segments.size(); ++i)
        lines.append(m_segments[i].labeledLine());
    return lines.join(QLatin1Char('\n'));
}

} // namespace quorb::lecture
