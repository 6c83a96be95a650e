#pragma once

#include <QDateTime>
#include <QString>

namespace quorb::lecture {

// The date and time texts of transcripts and question logs, in the system's current time zone.
namespace TranscriptDates {

// "yyyy-MM-dd-HHmm", whatever the locale: names a transcript file.
QString fileStamp(const QDateTime& moment);
// "HH:mm:ss", whatever the locale: the time of a line or a question.
QString clock(const QDateTime& moment);
// The locale's full date with its short time: the transcript's heading.
QString heading(const QDateTime& moment);
// The locale's medium date with its short time: a question-log entry.
QString logEntry(const QDateTime& moment);
// Hour, minute and second as the locale writes them (with its AM/PM marker where it uses one):
// the time of a row in the transcript window.
QString rowTime(const QDateTime& moment);

} // namespace TranscriptDates

} // namespace quorb::lecture
