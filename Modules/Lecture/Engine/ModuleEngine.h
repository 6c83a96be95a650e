#pragma once

#include "LectureEngine.h"

namespace quorb::lecture {

// The engine the module gives: PocketSphinx, and the sound server through its own client library.
const LectureEngine& moduleEngine();

} // namespace quorb::lecture
