/*
 * Draws a short text at a baseline taken from another font, so that it lines up with neighbouring
 * text in that font. The constructor fixes both the baseline and the size, and paintEvent() only
 * draws there; setColor() therefore needs a repaint but no new layout.
 */
#include "BaselineGlyph.h"

#include "Accessibility.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace quorb {

BaselineGlyph::BaselineGlyph(QString text, const QFont& font, const QColor& color,
                             const QFont& textFont, int top, QWidget* parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_color(color)
    , m_baseline(top + QFontMetricsF(textFont).ascent()) {
    setFont(font);
    // The words beside it say what the line is.
    Accessibility::setDecorative(this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Measures m_text, since the parameter has been moved from. Rounding up keeps fractions from
    // being cut: a baseline of 12.3 gives a height of 13 + 1 = 14.
    setFixedSize(int(std::ceil(QFontMetricsF(font).horizontalAdvance(m_text))),
                 int(std::ceil(m_baseline)) + 1);
}

BaselineGlyph* BaselineGlyph::word(QString text, const QFont& font, const QColor& color,
                                   const QFont& textFont, QWidget* parent) {
    auto* glyph = new BaselineGlyph(std::move(text), font, color, textFont, 0, parent);
    // Replaces the constructor's height, which would cut descenders; the baseline stays where it
    // was.
    glyph->setFixedHeight(QFontMetrics(textFont).height());
    return glyph;
}

void BaselineGlyph::setColor(const QColor& color) {
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void BaselineGlyph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(m_color);
    painter.setFont(font());
    painter.drawText(QPointF(0, m_baseline), m_text);
}

} // namespace quorb
