#pragma once

#include "Theme.h"

namespace quorb {

// The shared controls' own copy of `Theme::standard()`, made on first use.
const Theme& uiTheme();

} // namespace quorb
