/*
 * Holds one picture at several pixel densities and hands out the one that suits a screen, plain or
 * recoloured. The first pixmap sets the size in points; an empty list gives an empty size and a
 * null pixmap.
 */
#include "BrandImage.h"

#include <QPainter>

namespace quorb::lecture {

BrandImage::BrandImage(QList<QPixmap> representations, bool isTemplate)
    : representations_(std::move(representations))
    , isTemplate_(isTemplate) {}

QSize BrandImage::size() const {
    if (representations_.isEmpty())
        return {};
    return representations_.first().deviceIndependentSize().toSize();
}

QPixmap BrandImage::pixmap(qreal devicePixelRatio) const {
    if (representations_.isEmpty())
        return {};
    const QPixmap* best = &representations_.first();
    // With densities 1 and 2, a ratio of 1.5 picks 1 and a ratio of 2 picks 2.
    for (const QPixmap& p : representations_) {
        if (p.devicePixelRatio() <= devicePixelRatio &&
            p.devicePixelRatio() > best->devicePixelRatio())
            best = &p;
    }
    return *best;
}

QPixmap BrandImage::tinted(const QColor& color, qreal devicePixelRatio) const {
    QPixmap mask = pixmap(devicePixelRatio);
    if (mask.isNull())
        return mask;
    QPixmap out(mask.size());
    out.setDevicePixelRatio(mask.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.drawPixmap(0, 0, mask);
    // SourceIn lays the colour on only as strongly as the pixels already there are opaque, so the
    // mask must be painted before the fill.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(QPoint(0, 0), mask.deviceIndependentSize().toSize()), color);
    return out;
}

} // namespace quorb::lecture
