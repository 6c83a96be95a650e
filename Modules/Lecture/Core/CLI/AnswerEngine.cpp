/*
 * Maps the engine enumeration to the strings used to store, show and launch it, and maps a stored
 * string back. The raw name is the hub: the binary name is that same string, and fromRawValue
 * finds an engine by comparing the raw name of each entry in allCases.
 */
#include "AnswerEngine.h"

namespace quorb::lecture::AnswerEngines {

const QList<AnswerEngine>& allCases() {
    static const QList<AnswerEngine> cases{AnswerEngine::claudeCLI, AnswerEngine::codexCLI};
    return cases;
}

QString rawValue(AnswerEngine engine) {
    // Whatever is not claudeCLI gets the codex name, so a further engine needs its own branch
    // here.
    return engine == AnswerEngine::claudeCLI ? QStringLiteral("claude") : QStringLiteral("codex");
}

std::optional<AnswerEngine> fromRawValue(const QString& raw) {
    for (AnswerEngine engine : allCases()) {
        if (rawValue(engine) == raw)
            return engine;
    }
    return std::nullopt;
}

QString displayName(AnswerEngine engine) {
    return engine == AnswerEngine::claudeCLI ? QStringLiteral("Claude CLI")
                                             : QStringLiteral("Codex CLI (untested)");
}

QString binaryName(AnswerEngine engine) {
    return rawValue(engine);
}

QString defaultModel(AnswerEngine engine) {
    return engine == AnswerEngine::claudeCLI ? QStringLiteral("haiku") : QString();
}

} // namespace quorb::lecture::AnswerEngines
