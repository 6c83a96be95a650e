#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace quorb {

// Icons by symbol name ("chevron.right", "xmark", …), drawn from SVG and tinted in one colour
// like text. A name without an icon draws nothing.
class SymbolImage {
public:
    static bool contains(const QString& name);
    static QStringList names();

    // Draws the symbol fitted and centred in `rect`.
    static void paint(QPainter& painter, const QRectF& rect, const QString& name,
                      const QColor& color);
    // A square pixmap `size` logical pixels wide.
    static QPixmap pixmap(const QString& name, qreal size, const QColor& color,
                          qreal devicePixelRatio = 1);
    // An icon that draws the symbol sharp at any size; disabled it uses `disabledColor`.
    static QIcon icon(const QString& name, const QColor& color, const QColor& disabledColor);
};

} // namespace quorb
