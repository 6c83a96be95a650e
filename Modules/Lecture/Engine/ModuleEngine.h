#pragma once

#include "LectureEngine.h"

namespace quorb::lecture {

// The engine the module gives: PocketSphinx and Qt Multimedia.
const LectureEngine& moduleEngine();

} // namespace quorb::lecture
