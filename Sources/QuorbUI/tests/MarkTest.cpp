/*
 * Checks the drawn mark pixel by pixel against its three bands, then checks its placement in a
 * wide widget and its one-colour image. The first two tests paint a QuorbMark through render and
 * read the image back, while the last asks templateImage for its pixels directly. Each test also
 * hands its image to saveToGallery under its own name. The bands serve as the reference shape, and
 * their order matters because a later band covers an earlier one.
 */
#include "Gallery.h"
#include "QuorbMark.h"
#include "Theme.h"

#include <QPolygonF>
#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace quorb;
using quorb::test::saveToGallery;

namespace {

// The mark's bands in drawing coordinates on the 725 grid, in drawing order.
const std::array<QPolygonF, 3> bands = {
    QPolygonF({{0, 0}, {0, 221.1}, {314.7, 221.1}, {599.6, 0}}),
    QPolygonF({{725, 725}, {725, 503.9}, {410.3, 503.9}, {125.4, 725}}),
    QPolygonF({{649.3, 0}, {0, 503.9}, {75.7, 725}, {725, 221.1}}),
};

// Projects p onto the line through a and b and clamps the position to the segment, so a point
// beyond an end is measured to that end. The points a and b must differ, or the division is by
// zero.
double distanceToSegment(QPointF p, QPointF a, QPointF b) {
    const QPointF d = b - a;
    const double t =
        std::clamp(QPointF::dotProduct(p - a, d) / QPointF::dotProduct(d, d), 0.0, 1.0);
    const QPointF q = a + t * d;
    return std::hypot(p.x() - q.x(), p.y() - q.y());
}

// The modulo joins the last corner to the first, since the bands don't repeat their starting
// point.
bool nearAnEdge(QPointF p, double margin) {
    for (const QPolygonF& band : bands) {
        for (int i = 0; i < band.size(); ++i) {
            if (distanceToSegment(p, band[i], band[(i + 1) % band.size()]) < margin)
                return true;
        }
    }
    return false;
}

QImage render(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground leaves unpainted pixels transparent, which the
    // tests rely on to tell mark from ground.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

TEST(QuorbMark, FillsItsBandsAndNothingElse) {
    const Theme& t = Theme::standard();
    QuorbMark mark;
    mark.resize(725, 725);
    const QImage image = render(mark);
    saveToGallery(image, QStringLiteral("mark-725"));
    int inside = 0, outside = 0;
    // At 725 pixels one pixel is one grid unit, so the bands need no scaling. Steps of 10 from 5
    // to 715 give 72 by 72 samples, less those near an edge, where smoothing could blend colours.
    for (int y = 5; y < 725; y += 10) {
        for (int x = 5; x < 725; x += 10) {
            const QPointF p(x + 0.5, y + 0.5);
            if (nearAnEdge(p, 2))
                continue;
            QColor expected = Qt::transparent;
            // The last band is asked first because it is drawn over the other two.
            if (bands[2].containsPoint(p, Qt::WindingFill))
                expected = t.accent;
            else if (bands[0].containsPoint(p, Qt::WindingFill) ||
                     bands[1].containsPoint(p, Qt::WindingFill))
                expected = t.ink;
            const QColor actual = image.pixelColor(x, y);
            ASSERT_EQ(actual.rgba(), expected.rgba()) << x << "," << y;
            (expected.alpha() ? inside : outside)++;
        }
    }
    EXPECT_GT(inside, 1000);
    EXPECT_GT(outside, 1000);
    EXPECT_EQ(mark.accessibleName(), QStringLiteral("quorb"));
}

TEST(QuorbMark, StaysSquareAndCentredInAWideArea) {
    QuorbMark mark;
    mark.resize(36, 18);
    const QImage image = render(mark);
    saveToGallery(image, QStringLiteral("mark-36x18"));
    QRect drawn;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                drawn |= QRect(x, y, 1, 1);
        }
    }
    // The side is the smaller dimension, 18, and the spare width is halved: (36 - 18) / 2 = 9.
    EXPECT_EQ(drawn, QRect(9, 0, 18, 18));
}

TEST(QuorbMark, TemplateImageIsTheMarkInOneColour) {
    const QImage image = QuorbMark::templateImage(16);
    saveToGallery(image, QStringLiteral("mark-template-16"));
    EXPECT_EQ(image.size(), QSize(16, 16));
    int opaque = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const QRgb p = image.pixel(x, y);
            // The OR is zero only when all three channels are.
            EXPECT_EQ(qRed(p) | qGreen(p) | qBlue(p), 0) << x << "," << y;
            opaque += qAlpha(p) == 255;
        }
    }
    EXPECT_GT(opaque, 60);
    // The band corners: top left inked, top right clear.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 255);
    EXPECT_EQ(qAlpha(image.pixel(15, 1)), 0);

    // A scale of 2 doubles the pixels, so 16 becomes 32 each way.
    const QImage white = QuorbMark::templateImage(16, Qt::white, 2);
    saveToGallery(white, QStringLiteral("mark-template-16@2x"));
    EXPECT_EQ(white.size(), QSize(32, 32));
    EXPECT_EQ(white.pixelColor(0, 0), QColor(Qt::white));
}
