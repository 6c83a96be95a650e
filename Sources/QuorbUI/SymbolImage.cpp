/*
 * Turns SVG resources into images of one colour. Direct painting, pixmaps and icons all end in
 * render, which works in device pixels and reads the SVG anew on each call, as nothing is cached
 * here. Its callers convert logical sizes by the device pixel ratio and treat a null image as
 * nothing to draw.
 */
#include "SymbolImage.h"

#include <QDir>
#include <QFile>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace quorb {

namespace {

QString resourcePath(const QString& name) {
    return QStringLiteral(":/symbols/") + name + QStringLiteral(".svg");
}

// The symbol as a tinted image of `pixels` device pixels; null for an unknown name.
QImage render(const QString& name, QSize pixels, const QColor& color) {
    QSvgRenderer svg(resourcePath(name));
    if (!svg.isValid() || pixels.isEmpty())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QSizeF box = svg.viewBoxF().size();
    if (box.isEmpty())
        box = svg.defaultSize();
    // A box of 24 by 12 in 48 by 48 pixels becomes 48 by 24, and the target then starts 12 down.
    box.scale(QSizeF(pixels), Qt::KeepAspectRatio);
    const QRectF target((pixels.width() - box.width()) / 2, (pixels.height() - box.height()) / 2,
                        box.width(), box.height());
    svg.render(&p, target);
    // SourceIn keeps the alpha already drawn and replaces the colour, so smooth edges survive
    // while the SVG's own colours do not.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
    return image;
}

class SymbolEngine : public QIconEngine {
public:
    SymbolEngine(QString name, QColor color, QColor disabledColor)
        : name_(std::move(name))
        , color_(color)
        , disabledColor_(disabledColor) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        // Only the disabled mode has a colour of its own; active and selected icons look like
        // normal ones.
        SymbolImage::paint(*painter, rect, name_,
                           mode == QIcon::Disabled ? disabledColor_ : color_);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        return QPixmap::fromImage(
            render(name_, size, mode == QIcon::Disabled ? disabledColor_ : color_));
    }
    QIconEngine* clone() const override { return new SymbolEngine(name_, color_, disabledColor_); }

private:
    QString name_;
    QColor color_;
    QColor disabledColor_;
};

} // namespace

bool SymbolImage::contains(const QString& name) {
    // An empty name would otherwise ask for a file called just ".svg".
    return !name.isEmpty() && QFile::exists(resourcePath(name));
}

QStringList SymbolImage::names() {
    QStringList out;
    // Cuts the four characters of ".svg", taking for granted that each file there ends so.
    for (const QString& file : QDir(QStringLiteral(":/symbols")).entryList(QDir::Files))
        out.append(file.chopped(4));
    return out;
}

void SymbolImage::paint(QPainter& painter, const QRectF& rect, const QString& name,
                        const QColor& color) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const qreal side = std::min(rect.width(), rect.height());
    // Rounded up so that the image has no fewer pixels than its place: a side of 15 at ratio 1.5
    // is 22.5, rendered as 23.
    const int pixels = int(std::ceil(side * ratio));
    QImage image = render(name, QSize(pixels, pixels), color);
    if (image.isNull())
        return;
    image.setDevicePixelRatio(ratio);
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.drawImage(target, image);
}

QPixmap SymbolImage::pixmap(const QString& name, qreal size, const QColor& color,
                            qreal devicePixelRatio) {
    const int pixels = int(std::ceil(size * devicePixelRatio));
    // An unknown name or a size of 0 gives a null pixmap.
    QPixmap pixmap = QPixmap::fromImage(render(name, QSize(pixels, pixels), color));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon SymbolImage::icon(const QString& name, const QColor& color, const QColor& disabledColor) {
    // The QIcon takes ownership of the engine.
    return QIcon(new SymbolEngine(name, color, disabledColor));
}

} // namespace quorb
