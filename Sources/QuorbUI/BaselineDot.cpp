/*
 * Paints a filled circle against the bottom edge of a widget whose height is fixed at construction
 * from a font's ascent. With a diameter of 8 and an ascent of 12 the widget is 13 px tall and the
 * circle spans 5 to 13; a circle taller than the ascent plus one sets the height itself.
 */
#include "BaselineDot.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace quorb {

BaselineDot::BaselineDot(int diameter, const QFont& textFont, QWidget* parent)
    : QWidget(parent)
    , m_diameter(diameter) {
    setFixedSize(diameter, std::max(diameter, QFontMetrics(textFont).ascent() + 1));
}

void BaselineDot::setColor(const QColor& color) {
    m_color = color;
    update();
}

void BaselineDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(QRectF(0, height() - m_diameter, m_diameter, m_diameter));
}

} // namespace quorb
