#include "TextPaint.h"

#include <QLabel>
#include <QPalette>

namespace quorb {

void paintText(QLabel* label, const QFont& font, const QColor& color) {
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    // Inside a button a label would take the button's text role.
    label->setForegroundRole(QPalette::WindowText);
}

} // namespace quorb
