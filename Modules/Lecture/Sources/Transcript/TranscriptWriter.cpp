/*
 * Keeps a transcript on disk in two stages. While the session runs, an open descriptor takes each
 * line as it comes; at the end the descriptor is closed and the whole file is built again from the
 * caller's segments and records and replaced. The static functions make the text for both stages,
 * so a live line and its final form share one format. The open descriptor is the state that
 * matters: once it is -1, appending and discarding do nothing. The question log stands apart from
 * it and is opened anew for each entry.
 */
#include "TranscriptWriter.h"

#include "TranscriptDates.h"
#include "TranscriptFolder.h"
#include "TranscriptWriterError.h"

#include "Files.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quorb::lecture {

namespace {

// Far more sessions of one class in one minute than can happen; past it creation fails.
constexpr int lastSuffix = 10000;

const QString questionLogName = QStringLiteral("Questions.md");

// A slash or ".." could lead out of the parent folder, and a null character would cut the path
// short in the system calls.
bool isPlainName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

} // namespace

// The path is put together before the name is checked, but nothing touches the disk until the
// check has passed. Each throw happens with no descriptor open, which matters because the
// destructor does not run when a constructor throws.
TranscriptWriter::TranscriptWriter(const QString& className, const QString& classFolderName,
                                   const QDateTime& startedAt)
    : m_classFolder(TranscriptFolder::path(classFolderName))
    , m_className(className)
    , m_startedAt(startedAt) {
    // One folder inside Lectures, never a path that leads elsewhere.
    if (!isPlainName(classFolderName))
        throw TranscriptWriterError(
            TranscriptWriterError::Kind::folder,
            QStringLiteral("The folder name “%1” can’t be used.").arg(classFolderName));
    std::error_code error;
    // A folder that already exists is not an error here, so later sessions of the class pass
    // through.
    std::filesystem::create_directories(m_classFolder.toStdString(), error);
    if (error)
        throw TranscriptWriterError(
            TranscriptWriterError::Kind::folder,
            QStringLiteral("The folder “%1” couldn’t be created: %2.")
                .arg(classFolderName, QString::fromLocal8Bit(error.message().c_str())));

    const QString stamp = TranscriptDates::fileStamp(startedAt);
    const QByteArray head = header(className, startedAt).toUtf8();
    // The first try has no suffix and the second ends in "-2", so there is never a "-1". Creating
    // the file is itself the test for a free name, which leaves no moment between checking and
    // taking it.
    for (int n = 1; n <= lastSuffix; ++n) {
        const QString name =
            n == 1 ? stamp + QStringLiteral(".md")
                   : stamp + QLatin1Char('-') + QString::number(n) + QStringLiteral(".md");
        const QString candidate = m_classFolder + QLatin1Char('/') + name;
        m_fd = Files::createExclusive(candidate, head);
        if (m_fd >= 0) {
            m_url = candidate;
            return;
        }
        // Only a taken name is worth another try; other errors end the loop and reach the throw
        // below. `errno` has to be read before another call can change it.
        if (errno != EEXIST)
            break;
    }
    throw TranscriptWriterError(TranscriptWriterError::Kind::fileWrite,
                                QStringLiteral("The file couldn’t be saved."));
}

TranscriptWriter::~TranscriptWriter() {
    close();
}

// Depends only on the class name and the start time, so `finalize` can make the same header again.
// The blank line at the end keeps the first segment out of the heading.
QString TranscriptWriter::header(const QString& className, const QDateTime& startedAt) {
    return QStringLiteral("# ") + className + QStringLiteral(" — ") +
           TranscriptDates::heading(startedAt) +
           QStringLiteral("\n\n_Transcript generated on this computer. Speaker labels are "
                          "automatic and can be wrong; \"(?)\" marks low confidence._\n\n"
                          "## Transcript\n\n");
}

// The blank line after the text makes each segment a Markdown paragraph of its own; without it
// neighbours would run together.
QString TranscriptWriter::segmentLine(const QDateTime& time, const QString& speaker,
                                      const QString& text) {
    return QStringLiteral("**[") + TranscriptDates::clock(time) + QStringLiteral("] ") + speaker +
           QStringLiteral(":** ") + text + QStringLiteral("\n\n");
}

// Both lines start with "> ", so question and answer form one quote block. A latency of 2.34 is
// written as "2.3 s"; without a latency that part is left out.
QString TranscriptWriter::questionBlock(const DetectionRecord& record) {
    QString block = QStringLiteral("> ❓ **");
    block += record.isStudentQuestion ? QStringLiteral("Student question")
                                      : QStringLiteral("Question to class");
    block += QStringLiteral(" [") + TranscriptDates::clock(record.askedAt) + QStringLiteral("], ") +
             record.askedBy + QStringLiteral(":** ") + record.question +
             QStringLiteral("\n> 💡 **Answer:** ") + record.answer;
    // QString::number ignores the locale: always a point.
    if (record.latencyToAnswer)
        block += QStringLiteral(" _(answer in ") +
                 QString::number(*record.latencyToAnswer, 'f', 1) + QStringLiteral(" s)_");
    block += QStringLiteral("\n\n");
    return block;
}

QString TranscriptWriter::logHeading(const QString& className) {
    return QStringLiteral("# Questions — ") + className + QStringLiteral("\n\n");
}

// The two spaces before the second dash nest the answer under its question. The link is a bare
// file name, which resolves because the log lies in the same folder as the transcript.
QString TranscriptWriter::logEntry(const DetectionRecord& record, const QString& transcriptName) {
    QString entry = QStringLiteral("- **") + TranscriptDates::logEntry(record.askedAt) +
                    QStringLiteral("** · ") + record.askedBy;
    if (record.isStudentQuestion)
        entry += QStringLiteral(" (student)");
    entry += QStringLiteral(": ") + record.question + QStringLiteral("\n  - ") + record.answer;
    if (record.dismissed)
        entry += QStringLiteral(" _(dismissed)_");
    entry += QStringLiteral(" — [transcript](") + transcriptName + QStringLiteral(")\n");
    return entry;
}

QString TranscriptWriter::gapLine(const AudioGap& gap) {
    return QStringLiteral("_[") + TranscriptDates::clock(gap.from) + QStringLiteral("–") +
           TranscriptDates::clock(gap.to) +
           QStringLiteral("] Audio missing: the microphone stopped._\n\n");
}

// Merges two sequences: the notes, sorted here, and the segments, taken in the order given, so the
// caller must pass them in time order. With segments at 10:00 and 10:05, a question at 10:00 and a
// gap from 10:02, the result is first segment, question, gap, second segment.
QString TranscriptWriter::finalText(const QString& header, const std::vector<Segment>& segments,
                                    const std::vector<DetectionRecord>& records,
                                    const std::optional<QString>& summary,
                                    const QStringList& timing, const QString& className,
                                    const std::vector<AudioGap>& gaps) {
    // Question blocks and stretches without audio, in time order; a question keeps its place
    // among those of the same time, and comes before a stretch that began then.
    std::vector<std::pair<QDateTime, QString>> notes;
    notes.reserve(records.size() + gaps.size());
    for (const DetectionRecord& record : records)
        notes.emplace_back(record.askedAt, questionBlock(record));
    for (const AudioGap& gap : gaps)
        notes.emplace_back(gap.from, gapLine(gap));
    // The sort must be stable: questions were added before gaps, and that order is what settles
    // equal times.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    QString text = header;
    auto next = notes.cbegin();
    for (const Segment& segment : segments) {
        // A question asked at the very moment of a line follows that line.
        for (; next != notes.cend() && next->first < segment.time; ++next)
            text += next->second;
        text += segmentLine(segment.time, segment.speaker.display(), segment.text);
    }
    // What is left are notes no segment came after, or all of them when there are no segments.
    for (; next != notes.cend(); ++next)
        text += next->second;

    if (summary)
        text += QStringLiteral("\n---\n\n## Summary\n\n") + *summary + QStringLiteral("\n\n");
    text += QStringLiteral("[All questions asked in ") + className + QStringLiteral("](") +
            questionLogName + QStringLiteral(")\n");
    if (!timing.isEmpty()) {
        text += QStringLiteral("\n## Timing\n\n");
        QStringList lines;
        lines.reserve(timing.size());
        for (const QString& line : timing)
            lines.append(QStringLiteral("- ") + line);
        text += lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    return text;
}

void TranscriptWriter::append(const QString& text) {
    if (m_fd < 0)
        return;
    // A failed write leaves the line out until the final rewrite puts it back.
    Files::writeAll(m_fd, text.toUtf8());
}

void TranscriptWriter::appendSegment(const QDateTime& time, const QString& speaker,
                                     const QString& text) {
    append(segmentLine(time, speaker, text));
}

void TranscriptWriter::appendQuestion(const DetectionRecord& record) {
    append(questionBlock(record));
}

// The gap is kept even when the file is closed, because `finalize` receives segments and records
// from its caller but takes the gaps from here.
void TranscriptWriter::appendGap(const QDateTime& from, const QDateTime& to) {
    const AudioGap gap{from, to};
    m_gaps.push_back(gap);
    append(gapLine(gap));
}

// Creating and appending are separate steps: the first gives a new log its heading, the second
// adds the entry whether the log is new or old. The transcript's own descriptor is not used.
void TranscriptWriter::appendToClassQuestionLog(const DetectionRecord& record) {
    const QString path = m_classFolder + QLatin1Char('/') + questionLogName;
    // Created with its heading only when it is new; a name already taken is left as it is.
    const int created = Files::createExclusive(path, logHeading(m_className).toUtf8());
    if (created >= 0)
        ::close(created);
    const int fd = Files::openForAppend(path);
    if (fd < 0)
        return;
    Files::writeAll(fd, logEntry(record, QFileInfo(m_url).fileName()).toUtf8());
    ::close(fd);
}

void TranscriptWriter::finalize(const std::vector<Segment>& segments,
                                const std::vector<DetectionRecord>& records,
                                const std::optional<QString>& summary, const QStringList& timing) {
    if (m_url.isEmpty())
        return;
    // Closed before the rewrite, since the old descriptor would go on pointing at the replaced
    // file and later lines would be lost in it.
    close();
    const QString text = finalText(header(m_className, m_startedAt), segments, records, summary,
                                   timing, m_className, m_gaps);
    // A new file of mode 0600 renamed over the old one; on failure the live file stays.
    Files::writeAtomically(m_url, text.toUtf8());
}

// Can be called repeatedly, as `finalize`, `discard` and the destructor do; the -1 keeps the same
// number from being closed twice.
void TranscriptWriter::close() {
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
}

// Does nothing once the file is closed, so a finalized transcript is not removed by it.
void TranscriptWriter::discard() {
    if (m_fd < 0)
        return;
    struct stat made {};
    // The file's identity is read through the descriptor, so this has to come before `close`.
    const bool known = ::fstat(m_fd, &made) == 0;
    close();
    // Only the file this writer made: a link or another file put in its place stays.
    struct stat there {};
    const QByteArray path = QFile::encodeName(m_url);
    // Device and inode together identify a file whatever its name. `lstat` looks at a link itself,
    // not at its target, so a link fails the regular file test.
    if (known && ::lstat(path.constData(), &there) == 0 && S_ISREG(there.st_mode) &&
        there.st_dev == made.st_dev && there.st_ino == made.st_ino)
        ::unlink(path.constData());
}

} // namespace quorb::lecture
