/*
 * Builds the environment handed to child processes. defaultEnvironment reads this process's
 * variables and passes them with the home folder through sanitized, which filters them into a new
 * map, rebuilds PATH and then writes the fixed settings. Those settings go in by plain insert, so
 * they replace inherited values of the same name.
 */
#include "CLIEnvironment.h"

#include "CLI/CLIResolver.h"

#include <QDir>
#include <QProcessEnvironment>

namespace quorb::lecture::CLIEnvironment {

const QSet<QString>& removedKeys() {
    static const QSet<QString> keys{
        QStringLiteral("ANTHROPIC_API_KEY"),  QStringLiteral("ANTHROPIC_AUTH_TOKEN"),
        QStringLiteral("ANTHROPIC_BASE_URL"), QStringLiteral("OPENAI_API_KEY"),
        QStringLiteral("OPENAI_BASE_URL"),    QStringLiteral("CODEX_API_KEY"),
    };
    return keys;
}

EnvironmentMap sanitized(const EnvironmentMap& base, const QString& home) {
    EnvironmentMap env;
    for (auto it = base.cbegin(); it != base.cend(); ++it) {
        if (!removedKeys().contains(it.key()))
            env.insert(it.key(), it.value());
    }
    // An inherited HOME is kept even when it differs from `home`, while the PATH below is still
    // built from `home`.
    if (!env.contains(QStringLiteral("HOME")))
        env.insert(QStringLiteral("HOME"), home);
    // A missing PATH becomes nullopt, for which extendedPath puts in the system folders; a PATH
    // that is present but empty adds nothing.
    const auto path = base.constFind(QStringLiteral("PATH"));
    env.insert(
        QStringLiteral("PATH"),
        CLIResolver::extendedPath(home, path == base.cend() ? std::nullopt : std::optional(*path)));
    env.insert(QStringLiteral("CLAUDE_CODE_DISABLE_CLAUDE_MDS"), QStringLiteral("1"));
    env.insert(QStringLiteral("CLAUDE_CODE_DISABLE_AUTO_MEMORY"), QStringLiteral("1"));
    env.insert(QStringLiteral("DISABLE_AUTOUPDATER"), QStringLiteral("1"));
    env.insert(QStringLiteral("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"), QStringLiteral("1"));
    env.insert(QStringLiteral("MAX_THINKING_TOKENS"), QStringLiteral("0"));
    env.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
    return env;
}

EnvironmentMap current() {
    EnvironmentMap env;
    const auto system = QProcessEnvironment::systemEnvironment();
    for (const QString& key : system.keys())
        env.insert(key, system.value(key));
    return env;
}

EnvironmentMap defaultEnvironment() {
    return sanitized(current(), QDir::homePath());
}

} // namespace quorb::lecture::CLIEnvironment
