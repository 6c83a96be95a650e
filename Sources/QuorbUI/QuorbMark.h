#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace quorb {

// The brand mark: two ink bands along the top and bottom edges and an accent band across the
// diagonal, on a square grid. As a widget it draws the largest square that fits, centred.
class QuorbMark : public QWidget {
    Q_OBJECT
public:
    explicit QuorbMark(QWidget* parent = nullptr);

    // Draws the mark filling `square`.
    static void paint(QPainter& painter, const QRectF& square, const QColor& ink,
                      const QColor& accent);
    // The mark in one colour on a transparent ground, `size` logical pixels square: the
    // menu-bar item's image, drawn in the tray's text colour.
    static QImage templateImage(qreal size, const QColor& color = Qt::black,
                                qreal devicePixelRatio = 1);
    // The template image in `color` at the sizes trays ask for.
    static QIcon templateIcon(const QColor& color);

    QSize sizeHint() const override { return {24, 24}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quorb
