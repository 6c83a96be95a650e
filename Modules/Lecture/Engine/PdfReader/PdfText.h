#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quorb::lecture::PdfText {

// The most a reading gives: more than any question can use, far less than a reader of it holds.
inline constexpr qsizetype maxTextBytes = 8 * 1024 * 1024;

// The text of the PDF file at `path`, its pages joined by line breaks, read until the trimmed
// text is longer than `enough` characters; none when it is no readable PDF. Runs the PDF library
// in this process, with no bound on its time or memory: Quorb reads untrusted files through the
// helper program around it (quorb-pdf-text), which bounds its memory and which Quorb can kill.
std::optional<QString> read(const QString& path, qsizetype enough);

// `text` as UTF-8, cut at a character's start to at most `maxTextBytes`.
QByteArray bounded(const QString& text);

} // namespace quorb::lecture::PdfText
