#pragma once

#include <QFont>

namespace quorb::desk {

// The theme's code face at `pixels` logical pixels: the terminal look of tool lines and code.
QFont deskMono(qreal pixels, QFont::Weight weight = QFont::Normal);
// The system's proportional font at `pixels` logical pixels.
QFont deskSystem(qreal pixels, QFont::Weight weight = QFont::Normal);

} // namespace quorb::desk
