#pragma once

#include <QString>

#include <optional>

namespace quorb::lecture {

// The text of the PDF file at `path`, its pages joined by line breaks, read until the trimmed
// text is longer than `enough` characters; none when it is no readable PDF or its reading took
// longer than a few seconds. Blocks its caller while it reads, in a child process.
std::optional<QString> readPdfText(const QString& path, qsizetype enough);

} // namespace quorb::lecture
