#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace quorb::lecture {

// The command-line tool that answers the lecture's questions.
enum class AnswerEngine { claudeCLI, codexCLI };

namespace AnswerEngines {

const QList<AnswerEngine>& allCases();
// The stored name, which is also the executable's name.
QString rawValue(AnswerEngine engine);
// Exactly "claude" or "codex".
std::optional<AnswerEngine> fromRawValue(const QString& raw);
QString displayName(AnswerEngine engine);
QString binaryName(AnswerEngine engine);
QString defaultModel(AnswerEngine engine);

} // namespace AnswerEngines

} // namespace quorb::lecture
