#pragma once

#include <QString>
#include <QStringList>

namespace quorb::lecture {

// The claude tool's command lines.
namespace ClaudeCLIArguments {

inline const QString defaultModel = QStringLiteral("haiku");
inline const QString defaultSummaryModel = QStringLiteral("sonnet");

// Lean command lines read only the project's settings; standard ones are the fallback when
// the tool will not run with that.
enum class Level { lean, standard };

// The long-lived process that reads and writes line-delimited JSON.
QStringList persistent(const QString& model, const QString& systemPrompt, Level level);
// One run that reads a prompt and prints plain text.
QStringList oneShot(const QString& model, const QString& systemPrompt, Level level);

} // namespace ClaudeCLIArguments

} // namespace quorb::lecture
