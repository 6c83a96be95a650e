#pragma once

#include <QMap>
#include <QSet>
#include <QString>

namespace quorb::lecture {

// A child's complete environment, by variable name.
using EnvironmentMap = QMap<QString, QString>;

// The environment the AI tools run in: ours, without the services' keys and endpoints, with a
// PATH that reaches the usual install folders first and the tools' quiet settings.
namespace CLIEnvironment {

// The variables never passed on (exact, case-sensitive names).
const QSet<QString>& removedKeys();

EnvironmentMap sanitized(const EnvironmentMap& base, const QString& home);

// This process's environment.
EnvironmentMap current();
// `sanitized` of this process's environment and the user's home folder, computed now.
EnvironmentMap defaultEnvironment();

} // namespace CLIEnvironment

} // namespace quorb::lecture
