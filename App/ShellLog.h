#pragma once

#include <QLoggingCategory>

namespace quorb {

// The menu-bar item and the Lecture controller log under the application's identifier.
Q_DECLARE_LOGGING_CATEGORY(lectureLog)

} // namespace quorb
