/*
 * Defines the categories once for the program; with no minimum level given, debug messages pass
 * unless a logging rule stops them.
 */
#include "Logging.h"

namespace quorb {

Q_LOGGING_CATEGORY(lectureLog, "app.quorb.Quorb.lecture")
Q_LOGGING_CATEGORY(preferencesLog, "app.quorb.Quorb.preferences")
Q_LOGGING_CATEGORY(sessionTokenLog, "app.quorb.Quorb.session")

Q_LOGGING_CATEGORY(diarizerLog, "app.quorb.Tembrel.diarizer")
Q_LOGGING_CATEGORY(engineLog, "app.quorb.Tembrel.engine")
Q_LOGGING_CATEGORY(sessionLog, "app.quorb.Tembrel.session")

} // namespace quorb
