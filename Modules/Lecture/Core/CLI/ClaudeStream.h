#pragma once

#include "CLI/ClaudeStreamEvent.h"
#include "ImageAttachment.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorb::lecture {

// The line-delimited JSON spoken with the persistent claude process.
namespace ClaudeStream {

// One user turn for the process's standard input, newline included.
QString userMessageLine(const QString& text, const QList<ImageAttachment>& images);
// The model named by the tool's start-up line ("?" when it names none), or nullopt.
std::optional<QString> initModel(const QString& line);
ClaudeStreamEvent parse(const QString& line);

} // namespace ClaudeStream

} // namespace quorb::lecture
