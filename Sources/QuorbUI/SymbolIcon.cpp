/*
 * Paints one tinted symbol about the widget's centre, at the angle that setAngle last stored.
 */
#include "SymbolIcon.h"

#include "SymbolImage.h"

#include <QPainter>

namespace quorb {

SymbolIcon::SymbolIcon(QString name, qreal glyph, QColor color, QWidget* parent)
    : QWidget(parent)
    , m_name(std::move(name))
    , m_glyph(glyph)
    , m_color(std::move(color)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolIcon::setAngle(qreal degrees) {
    m_angle = degrees;
    setProperty("angle", degrees); // where the turn stands, for a look from outside
    update();
}

void SymbolIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // The origin moves to the centre before the rotation, so the symbol turns about its own middle
    // and not about the widget's corner.
    p.translate(centre);
    p.rotate(m_angle);
    SymbolImage::paint(p, QRectF(-m_glyph / 2, -m_glyph / 2, m_glyph, m_glyph), m_name, m_color);
}

} // namespace quorb
