/*
 * Holds the one definition of the category the header declares.
 */
#include "ShellLog.h"

namespace quorb {

Q_LOGGING_CATEGORY(lectureLog, "app.quorb.Quorb.lecture")

} // namespace quorb
