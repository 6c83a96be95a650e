#pragma once

#include <QColor>
#include <QFont>

class QLabel;

namespace quorb {

// Sets `label` in `font` and `color`.
void paintText(QLabel* label, const QFont& font, const QColor& color);

} // namespace quorb
