/*
 * Copies the standard theme on the first call and returns that copy from then on.
 */
#include "UiTheme.h"

namespace quorb {

const Theme& uiTheme() {
    static const Theme theme = Theme::standard();
    return theme;
}

} // namespace quorb
