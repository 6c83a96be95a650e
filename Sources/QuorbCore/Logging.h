#pragma once

#include <QLoggingCategory>

namespace quorb {

// The logging categories, one per subsystem that logs; each is named "<identifier>.<category>".
// Desk, Messages and the service client do not log, but for the outbox file and the session
// token's folder. Enable one with QT_LOGGING_RULES, for example
// "app.quorb.Tembrel.*.debug=true".
namespace Logging {

// The identifier of the Lecture module's own log lines.
inline constexpr auto lectureIdentifier = "app.quorb.Tembrel";

} // namespace Logging

// Under the application's identifier: the menu-bar item and the Lecture controller.
Q_DECLARE_LOGGING_CATEGORY(lectureLog)

// Under the application's identifier: the preferences store (a file it could not read).
Q_DECLARE_LOGGING_CATEGORY(preferencesLog)

// Under the application's identifier: the session-token store (a folder it will not use; never
// the token).
Q_DECLARE_LOGGING_CATEGORY(sessionTokenLog)

// Under the Lecture identifier: the rest of the Lecture module.
Q_DECLARE_LOGGING_CATEGORY(diarizerLog)
Q_DECLARE_LOGGING_CATEGORY(engineLog)
Q_DECLARE_LOGGING_CATEGORY(sessionLog)

} // namespace quorb
