#pragma once

#include "CLI/AnswerEngine.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace quorb::lecture {

// The transcript window's status line for one moment.
namespace TranscriptStatus {

// "Not listening"; else "Listening" before anything was heard, "Hearing you" within 2 s of the
// last result (one in the future included), "Heard <n> s ago" after; then ", asking Claude" or
// ", asking Codex" while an engine is asked.
QString text(bool listening, const std::optional<QDateTime>& lastHeardAt, bool asking,
             AnswerEngine engine, const QDateTime& now);

} // namespace TranscriptStatus

} // namespace quorb::lecture
