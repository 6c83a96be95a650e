#pragma once

#include <QColor>
#include <QPalette>

namespace quorb::lecture {

// The dark appearance of a Lecture window's own controls on `background`, in the theme's
// colours, whatever the desktop's setting.
QPalette darkPalette(const QColor& background);

} // namespace quorb::lecture
