/*
 * Renders each listed symbol through SymbolImage, inspects its pixels and collects the results in
 * one gallery sheet. The name list drives both tests: the first requires every entry to be known
 * and drawn, the second requires SymbolImage to have exactly as many names. A symbol added on one
 * side only therefore fails one of them.
 */
#include "SymbolImage.h"
#include "Gallery.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace quorb;
using quorb::test::saveToGallery;

// Every symbol name the views draw.
const char* const viewSymbols[] = {
    "arrow.down",
    "arrow.up.circle.fill",
    "bubble.left.and.bubble.right",
    "bubble.left.and.text.bubble.right",
    "checkmark",
    "chevron.compact.down",
    "chevron.down",
    "chevron.right",
    "chevron.up.chevron.down",
    "eraser",
    "text.bubble",
    "waveform",
    "xmark",
};

TEST(SymbolImage, EveryViewSymbolDrawsInItsTint) {
    const QColor tint(216, 222, 228);
    const int cell = 40;
    QImage sheet(cell * int(std::size(viewSymbols)), cell, QImage::Format_ARGB32);
    sheet.fill(QColor(12, 13, 17));
    QPainter sheetPainter(&sheet);
    int column = 0;
    for (const char* raw : viewSymbols) {
        const QString name = QString::fromUtf8(raw);
        SCOPED_TRACE(raw);
        EXPECT_TRUE(SymbolImage::contains(name));
        const QPixmap pixmap = SymbolImage::pixmap(name, 16, tint, 2);
        ASSERT_FALSE(pixmap.isNull());
        EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(16, 16));
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Only fully opaque pixels are compared, because antialiased edge pixels are
                // partly transparent and their colour may be rounded in the conversion to ARGB32.
                if (c.alpha() == 255) {
                    ++opaque;
                    EXPECT_EQ(c.rgb(), tint.rgb());
                }
            }
        }
        EXPECT_GT(opaque, 10) << "the symbol must not be blank";
        // A 24 pixel symbol in a 40 pixel cell leaves 8 on each side, so column 2 starts at x =
        // 88.
        SymbolImage::paint(sheetPainter, QRectF(column++ * cell + 8, 8, 24, 24), name, tint);
    }
    sheetPainter.end();
    saveToGallery(sheet, QStringLiteral("symbols"));
}

TEST(SymbolImage, UnknownNamesHaveNoIcon) {
    EXPECT_FALSE(SymbolImage::contains(QStringLiteral("no.such.symbol")));
    EXPECT_FALSE(SymbolImage::contains(QString()));
    EXPECT_TRUE(SymbolImage::pixmap(QStringLiteral("no.such.symbol"), 16, Qt::white).isNull());
    EXPECT_EQ(SymbolImage::names().size(), int(std::size(viewSymbols)));
}
