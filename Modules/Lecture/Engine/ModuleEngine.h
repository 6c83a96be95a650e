#pragma once

#include "LectureEngine.h"

namespace quorb::lecture {

// The engine the module gives: PocketSphinx, Qt Multimedia and Qt PDF.
const LectureEngine& moduleEngine();

} // namespace quorb::lecture
