#pragma once

#include <QString>

#include <optional>

namespace quorb::lecture {

// The folder of lecture transcripts, ~/Documents/Lectures, with a folder per class inside it.
namespace TranscriptFolder {

// ~/Documents/Lectures, or the class's folder inside it.
QString path(const std::optional<QString>& className = std::nullopt);

// Creates the folder when missing (a failure is ignored) and opens it in the file browser.
void open(const std::optional<QString>& className = std::nullopt);

} // namespace TranscriptFolder

} // namespace quorb::lecture
