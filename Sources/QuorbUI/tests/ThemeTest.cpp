/*
 * Checks how the theme turns a speaker name into a colour and a weight and width into a font, both
 * with and without Archivo instances. Passing a null font set reaches the fallback even when
 * instances are present. The tests that need real instances stop at once if Theme::archivo() is
 * null. The last test calls ArchivoFonts::load on temporary folders, where the order of the
 * folders decides the result.
 */
#include "Theme.h"
#include "ArchivoFonts.h"
#include "Gallery.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quorb;

namespace {

// Spells a colour as, say, 217,119,87@255. Comparing these strings ignores QColor's internal spec
// and 16-bit channels, and a failure prints readable numbers.
QString rgb(const QColor& c) {
    return QStringLiteral("%1,%2,%3@%4").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

} // namespace

TEST(Theme, SpeakerColoursByLowerCasedName) {
    const Theme theme;
    // Letter case is folded but spaces are not trimmed: "claude " with a trailing space gets
    // inkSoft, just like an empty or unknown name.
    const struct {
        const char* name;
        QColor expected;
    } cases[] = {
        {"Claude", QColor(217, 119, 87)}, {"CLAUDE", QColor(217, 119, 87)},
        {"claude", QColor(217, 119, 87)}, {"Orvid", theme.accent},
        {"belmo", QColor(76, 141, 246)},  {"", theme.inkSoft},
        {"claude ", theme.inkSoft},       {"Ada", theme.inkSoft},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rgb(theme.speaker(QString::fromUtf8(c.name))), rgb(c.expected)) << c.name;
}

TEST(Theme, HexColourIgnoresTheTopByteAndEdgeIsInkSoftAtOpacity) {
    const Theme theme;
    EXPECT_EQ(rgb(colorFromHex(0xFF0C0D11)), rgb(theme.ground));
    // QColor::rgb() always reports full alpha, so this compares the colour channels alone and the
    // opacity needs its own check.
    EXPECT_EQ(theme.edge.rgb(), theme.inkSoft.rgb());
    // The tolerance is tight enough to notice an alpha rounded to 8 bits: 71 / 255 is about
    // 0.2784, which is off by 0.0016.
    EXPECT_NEAR(theme.edge.alphaF(), 0.28, 0.0001);
    EXPECT_EQ(theme.inkSoft.alpha(), 255);
}

TEST(Theme, WithoutArchivoFontsFallBackToTheSystemFontByWeightBand) {
    // Each band includes its lower bound and runs up to the next: 499.9 is still Normal while 500
    // is Medium, so weights are not rounded to the nearest band.
    const struct {
        qreal weight;
        QFont::Weight expected;
    } cases[] = {
        {100, QFont::Normal},    {499.9, QFont::Normal}, {500, QFont::Medium},
        {560, QFont::Medium},    {599, QFont::Medium},   {600, QFont::DemiBold},
        {700, QFont::Bold},      {799, QFont::Bold},     {800, QFont::ExtraBold},
        {850, QFont::ExtraBold},
    };
    const QString system = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    for (const auto& c : cases) {
        const QFont font = Theme::font(nullptr, 13, c.weight, 100);
        EXPECT_EQ(font.weight(), c.expected) << c.weight;
        EXPECT_EQ(font.pixelSize(), 13);
        EXPECT_EQ(font.family(), system);
        // Compares whole fonts, so a width of 62 may not leave a trace in any font property,
        // stretch included.
        EXPECT_EQ(Theme::font(nullptr, 13, c.weight, 62), font) << "width must not matter";
    }
}

// The test build has made the instances, so the theme must be set in Archivo, one instance per
// (weight, width) pair, each resolved to its own face rather than substituted.
TEST(Theme, FontsAreTheArchivoInstances) {
    ASSERT_NE(Theme::archivo(), nullptr) << "no Archivo instances were found: run scripts/setup";
    const Theme& theme = Theme::standard();
    const struct {
        QFont font;
        const char* family;
        int size;
    } cases[] = {
        {theme.meta, "Archivo 450 100", 11},
        {theme.small, "Archivo 450 100", 12},
        {theme.label, "Archivo 460 100", 13},
        {theme.current, "Archivo 710 94", 13},
        {theme.button, "Archivo 560 100", 13},
        {theme.body, "Archivo 420 100", 14},
        {theme.head, "Archivo 760 112", 15},
        {theme.mark, "Archivo 850 112", 17},
        {Theme::ctFont(40, 850, 112), "Archivo 850 112", 40},
    };
    // The sheet takes its height from the table, 40 pixels per case, so an added case gets its own
    // line.
    QImage sheet(520, 40 * int(std::size(cases)), QImage::Format_ARGB32);
    sheet.fill(theme.ground);
    QPainter painter(&sheet);
    painter.setPen(theme.ink);
    int row = 0;
    for (const auto& c : cases) {
        painter.setFont(c.font);
        painter.drawText(QRect(10, 40 * row++, 500, 40), Qt::AlignVCenter,
                         QString::fromUtf8(c.family) + QStringLiteral(" — Sign in, quorb"));
        EXPECT_EQ(c.font.family(), QString::fromUtf8(c.family));
        // QFont::family() only repeats the family asked for. QFontInfo tells which one Qt really
        // matched, so this is the check that catches a substituted font.
        EXPECT_EQ(QFontInfo(c.font).family(), QString::fromUtf8(c.family));
        EXPECT_EQ(c.font.pixelSize(), c.size);
    }

    painter.end();
    test::saveToGallery(sheet, QStringLiteral("type-scale"));

    // Distinct instances really differ: heavier and wider sets the same text wider.
    const QString text = QStringLiteral("Quorb sample");
    // QFontMetricsF keeps fractions of a pixel, so a small difference between two instances is not
    // rounded away.
    const auto advance = [&](qreal weight, qreal width) {
        return QFontMetricsF(Theme::font(40, weight, width)).horizontalAdvance(text);
    };
    EXPECT_LT(advance(420, 100), advance(560, 100));
    EXPECT_LT(advance(710, 94), advance(720, 100));
    EXPECT_LT(advance(760, 112), advance(850, 112));
}

TEST(Theme, UnlistedPairsTakeTheNearestInstance) {
    const ArchivoFonts* fonts = Theme::archivo();
    ASSERT_NE(fonts, nullptr);
    const struct {
        qreal weight, width;
        // Weight and width are matched together: 700 at 95 goes to 710 at 94, which is 10 and 1
        // away, rather than to 720 at 100, which is 20 and 5 away. Requests beyond the range, such
        // as 900 at 125, end at the outermost instance.
        int expectedWeight, expectedWidth;
    } cases[] = {
        {720, 100, 720, 100}, {655, 100, 650, 100}, {880, 112, 850, 112},
        {700, 95, 710, 94},   {400, 100, 420, 100}, {900, 125, 850, 112},
    };
    for (const auto& c : cases) {
        const auto& instance = fonts->nearest(c.weight, c.width);
        EXPECT_EQ(instance.weight, c.expectedWeight) << c.weight << " " << c.width;
        EXPECT_EQ(instance.width, c.expectedWidth) << c.weight << " " << c.width;
    }
}

TEST(ArchivoFonts, TheFirstFolderHoldingInstancesWins) {
    ASSERT_NE(Theme::archivo(), nullptr);
    const QString built = Theme::archivo()->folder() + QStringLiteral("/Archivo-420-100.ttf");
    // Qt keeps each font it loads registered, by family, until the process ends: the copies
    // must outlive this test, or later tests find "Archivo 420 100" in a file that is gone.
    static QTemporaryDir kept;
    QTemporaryDir installed(kept.filePath(QStringLiteral("installed-XXXXXX")));
    QTemporaryDir tree(kept.filePath(QStringLiteral("tree-XXXXXX")));
    // Without automatic removal both folders outlive their local objects. They lie inside the
    // static folder, which deletes them with itself at process exit.
    installed.setAutoRemove(false);
    tree.setAutoRemove(false);
    QTemporaryDir empty, broken;
    ASSERT_TRUE(QFile::copy(built, tree.filePath(QStringLiteral("Archivo-420-100.ttf"))));
    QFile junk(broken.filePath(QStringLiteral("Archivo-400-100.ttf")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // The file is named like an instance but holds no font data, so a matching name alone must not
    // make a folder count.
    junk.write("not a font");
    junk.close();

    // Only in the build tree: found there.
    auto found = ArchivoFonts::load({installed.path(), tree.path()});
    ASSERT_TRUE(found.has_value());
    // The canonical path has symbolic links resolved, which matters where the system's temporary
    // folder is itself reached through a link.
    EXPECT_EQ(found->folder(), QDir(tree.path()).canonicalPath());
    ASSERT_EQ(found->instances().size(), 1);
    EXPECT_EQ(found->instances().first().family, QStringLiteral("Archivo 420 100"));

    // In both: the installed folder is the one used.
    ASSERT_TRUE(QFile::copy(built, installed.filePath(QStringLiteral("Archivo-420-100.ttf"))));
    // The folders are passed in the same order as before. Only the new copy in the first one
    // changes the outcome.
    found = ArchivoFonts::load({installed.path(), tree.path()});
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->folder(), QDir(installed.path()).canonicalPath());

    // Nothing usable anywhere: no fonts, so the theme falls back to the system font.
    EXPECT_FALSE(ArchivoFonts::load({empty.path(), broken.path()}).has_value());
    EXPECT_FALSE(ArchivoFonts::load({}).has_value());
}
