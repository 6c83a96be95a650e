/*
 * Makes plain-text labels and fills widget backgrounds through the palette, without style sheets.
 */
#include "ViewText.h"

#include <QLabel>
#include <QPalette>

namespace quorb::ViewText {

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
              bool wrap) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    // Set beside WindowText because a label without its own foreground role takes one from its
    // surroundings, and on a Base background that is Text.
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
    label->setWordWrap(wrap);
    return label;
}

void fill(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace quorb::ViewText
