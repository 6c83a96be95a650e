#pragma once

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QSize>

namespace quorb::lecture {

// A brand image: its first representation at one pixel per point, and its high-resolution
// companion, when there is one, drawn at the same point size. A template image is a mask that
// the user tints with its own foreground colour.
class BrandImage {
public:
    BrandImage(QList<QPixmap> representations, bool isTemplate);

    QSize size() const; // in points
    bool isTemplate() const { return isTemplate_; }
    const QList<QPixmap>& representations() const { return representations_; }

    // The representation that fits `devicePixelRatio` best: the densest one not denser than
    // it, else the first.
    QPixmap pixmap(qreal devicePixelRatio) const;
    // The image's shape filled with `color` (for a template image).
    QPixmap tinted(const QColor& color, qreal devicePixelRatio) const;

private:
    QList<QPixmap> representations_;
    bool isTemplate_ = false;
};

} // namespace quorb::lecture
