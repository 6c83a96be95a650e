#pragma once

#include "QuorbModule.h"

#include <QList>

namespace quorb {

// The feature modules the shell can host, in sidebar order: Desk, Messages, Lecture. Made once,
// on first use, for the program's life.
namespace Registry {
const QList<const QuorbModule*>& modules();
}

} // namespace quorb
