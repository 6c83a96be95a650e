/*
 * Builds the two command lines of the claude tool as argument lists. Each begins with the flags
 * that set its input and output form and ends with the shared tail from `common()`, the one place
 * where the model, the system prompt and the level have an effect.
 */
#include "ClaudeCLIArguments.h"

namespace quorb::lecture::ClaudeCLIArguments {

namespace {

QStringList common(const QString& model, const QString& systemPrompt, Level level) {
    QStringList args{
        QStringLiteral("--model"),
        model,
        QStringLiteral("--no-session-persistence"),
        QStringLiteral("--system-prompt"),
        systemPrompt,
        QStringLiteral("--tools"),
        QString(), // no tools at all: an empty argument, not a missing one
        QStringLiteral("--strict-mcp-config"),
        QStringLiteral("--disable-slash-commands"),
    };
    // The standard level passes no source list at all, which leaves the choice to the tool.
    if (level == Level::lean)
        args << QStringLiteral("--setting-sources") << QStringLiteral("project");
    return args;
}

} // namespace

QStringList persistent(const QString& model, const QString& systemPrompt, Level level) {
    return QStringList{
               QStringLiteral("-p"),
               QStringLiteral("--input-format"),
               QStringLiteral("stream-json"),
               QStringLiteral("--output-format"),
               QStringLiteral("stream-json"),
               QStringLiteral("--verbose"),
               QStringLiteral("--include-partial-messages"),
           } +
           common(model, systemPrompt, level);
}

// The prompt is not among these arguments, so the caller has to hand it over separately.
QStringList oneShot(const QString& model, const QString& systemPrompt, Level level) {
    return QStringList{QStringLiteral("-p"), QStringLiteral("--output-format"),
                       QStringLiteral("text")} +
           common(model, systemPrompt, level);
}

} // namespace quorb::lecture::ClaudeCLIArguments
