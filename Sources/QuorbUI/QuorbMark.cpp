/*
 * Paints a three-band mark from fixed points, scaled to whatever square it is given. `paint` does
 * the drawing for both uses: `paintEvent` calls it with the theme's colours, and `templateImage`
 * calls it with one colour for both roles, which `templateIcon` repeats for several sizes.
 */
#include "QuorbMark.h"

#include "Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>

namespace quorb {

namespace {

constexpr qreal grid = 725;

struct Band {
    bool accent;
    std::array<QPointF, 4> points; // y from -725 (top) to 0 (bottom)
};

// Drawn in this order; the diagonal band last, over the other two.
const std::array<Band, 3> bands = {{
    {false, {{{0, -725}, {0, -503.9}, {314.7, -503.9}, {599.6, -725}}}},
    {false, {{{725, 0}, {725, -221.1}, {410.3, -221.1}, {125.4, 0}}}},
    {true, {{{649.3, -725}, {0, -221.1}, {75.7, 0}, {725, -503.9}}}},
}};

} // namespace

QuorbMark::QuorbMark(QWidget* parent)
    : QWidget(parent) {
    setAccessibleName(QStringLiteral("quorb"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void QuorbMark::paint(QPainter& painter, const QRectF& square, const QColor& ink,
                      const QColor& accent) {
    // The shorter side sets the scale. A square of side 29 gives 29 / 725 = 0.04.
    const qreal s = std::min(square.width(), square.height()) / grid;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const Band& band : bands) {
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        for (std::size_t i = 0; i < band.points.size(); ++i) {
            // The points' y runs from -725 to 0, so adding `grid` moves it to 0 to 725. At scale
            // 0.04 the point (725, -221.1) lands at x 29 and y 503.9 * 0.04 = 20.156 within the
            // square.
            const QPointF p(square.x() + band.points[i].x() * s,
                            square.y() + (band.points[i].y() + grid) * s);
            if (i == 0)
                path.moveTo(p);
            else
                path.lineTo(p);
        }
        path.closeSubpath();
        painter.fillPath(path, band.accent ? accent : ink);
    }
    painter.restore();
}

QImage QuorbMark::templateImage(qreal size, const QColor& color, qreal devicePixelRatio) {
    // Rounded up to whole pixels: size 17 at ratio 1.25 is 21.25, so the image is 22 pixels wide.
    const int pixels = int(std::ceil(size * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        paint(p, QRectF(0, 0, pixels, pixels), color, color);
    }
    // Set only after painting. A painter on an image that already had the ratio would scale its
    // coordinates, and the square above is measured in pixels.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

QIcon QuorbMark::templateIcon(const QColor& color) {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(templateImage(size, color)));
    return icon;
}

void QuorbMark::paintEvent(QPaintEvent*) {
    const qreal side = std::min(width(), height());
    const QRectF square((width() - side) / 2, (height() - side) / 2, side, side);
    QPainter p(this);
    paint(p, square, Theme::standard().ink, Theme::standard().accent);
}

} // namespace quorb
