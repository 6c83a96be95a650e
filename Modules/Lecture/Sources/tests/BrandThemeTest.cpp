/*
 * Checks how a theme turns a brand folder, the Archivo fonts and the reduced motion answer into
 * fonts, images, animations and colours. Most tests make a theme of their own, with themeFor or
 * with no folder at all, and the last one takes the shared theme. Image tests write small files
 * into a temporary folder first, then ask the theme for them by name. The test that stores the
 * brand font switch resets the test home before and after, since a theme made without given fonts
 * follows that setting.
 */
#include "BrandTheme.h"
#include "AppSettings.h"
#include "ArchivoFonts.h"
#include "TestHome.h"

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QPalette>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorb;
using namespace quorb::lecture;

namespace {

// The file's suffix decides the format QImage saves in.
void writeImage(const QString& path, int width, int height, const QColor& color) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    ASSERT_TRUE(image.save(path));
}

// The motion answer is fixed here, so the results do not depend on the desktop the tests run on.
BrandTheme themeFor(const QString& dir, bool reduceMotion = false) {
    return BrandTheme(dir, ArchivoFonts::shared(), [reduceMotion] { return reduceMotion; });
}

} // namespace

TEST(BrandThemeTest, SystemWeightBucketsAtTheirEdges) {
    // Each bucket takes its lower edge: 149.9 is still Thin and 150 is ExtraLight. The outer ones
    // are open, so 50 gives Thin and 1000 gives Black.
    const struct {
        double weight;
        QFont::Weight expected;
    } cases[] = {
        {50, QFont::Thin},          {149.9, QFont::Thin},      {150, QFont::ExtraLight},
        {249.9, QFont::ExtraLight}, {250, QFont::Light},       {350, QFont::Normal},
        {449.9, QFont::Normal},     {450, QFont::Medium},      {549.9, QFont::Medium},
        {550, QFont::DemiBold},     {650, QFont::Bold},        {749.9, QFont::Bold},
        {750, QFont::ExtraBold},    {849.9, QFont::ExtraBold}, {850, QFont::Black},
        {1000, QFont::Black},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BrandTheme::systemWeight(c.weight), c.expected) << c.weight;
}

TEST(BrandThemeTest, FontCheckPassesWithArchivoOnly) {
    // Must stop the test here, as the next line dereferences the pointer.
    ASSERT_NE(ArchivoFonts::shared(), nullptr) << "no Archivo instances were built";
    EXPECT_TRUE(BrandTheme::fontWorks(*ArchivoFonts::shared()));
    // A family that is not there falls back to some other font, which fails.
    EXPECT_FALSE(BrandTheme::fontWorks(QFont(QStringLiteral("No Such Family Qzx"))));
    // Whether this family is installed or replaced by another, the result is not Archivo.
    EXPECT_FALSE(BrandTheme::fontWorks(QFont(QStringLiteral("DejaVu Sans"))));
}

TEST(BrandThemeTest, FontsComeFromTheNearestInstanceWithinTheAxes) {
    const ArchivoFonts* fonts = ArchivoFonts::shared();
    ASSERT_NE(fonts, nullptr);
    const BrandTheme theme(std::nullopt, fonts, {});
    // Limited to weight 100 and width 125 before the instance is chosen.
    EXPECT_EQ(theme.nsFont(16, 50, 200).family(), fonts->font(16, 100, 125).family());
    // An instance's family name carries its weight and width, so comparing names tells which
    // instance was chosen: 760 and 100 for the title, 900 and 100 for the status.
    const QFont title = theme.font(theme.manifest().types.title);
    EXPECT_EQ(title.family(), QStringLiteral("Archivo 760 100"));
    EXPECT_EQ(title.pixelSize(), 24);
    EXPECT_EQ(theme.font(theme.manifest().types.status).family(),
              QStringLiteral("Archivo 900 100"));
}

TEST(BrandThemeTest, BrandFontSwitchedOffGivesTheSystemFont) {
    test::TestHome::reset();
    AppSettings::lectureDefaults()->setValue(AppSettings::Keys::useBrandFont, false);
    // No fonts are passed in, so the stored switch decides whether there is a font base.
    const BrandTheme off(std::nullopt);
    EXPECT_EQ(off.fontBase(), nullptr);
    const QFont font = off.nsFont(16, 560, 62);
    // Weight 560 lies in the bucket from 550 up to 650, hence DemiBold.
    EXPECT_EQ(font.weight(), QFont::DemiBold);
    EXPECT_EQ(font.pixelSize(), 16);
    EXPECT_FALSE(font.family().startsWith(QStringLiteral("Archivo")));

    // Any other stored value leaves it on.
    AppSettings::lectureDefaults()->setValue(AppSettings::Keys::useBrandFont,
                                             QStringLiteral("false"));
    EXPECT_EQ(BrandTheme(std::nullopt).fontBase(), ArchivoFonts::shared());
    // Otherwise the stored switch would still be there for the tests that follow.
    test::TestHome::reset();
}

TEST(BrandThemeTest, ImagesTakeTheirHighResolutionCompanion) {
    QTemporaryDir dir;
    // Four cases: an image alone, one with a good companion, one whose companion is no picture,
    // and one that is no picture itself.
    writeImage(dir.filePath(QStringLiteral("one.png")), 10, 6, Qt::red);
    writeImage(dir.filePath(QStringLiteral("two.png")), 10, 6, Qt::red);
    writeImage(dir.filePath(QStringLiteral("two@2x.png")), 20, 12, Qt::blue);
    writeImage(dir.filePath(QStringLiteral("three.png")), 10, 6, Qt::red);
    QFile junk(dir.filePath(QStringLiteral("three@2x.png")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    junk.close();
    QFile notImage(dir.filePath(QStringLiteral("four.png")));
    ASSERT_TRUE(notImage.open(QIODevice::WriteOnly));
    notImage.write("nope");
    notImage.close();

    const BrandTheme theme = themeFor(dir.path());
    const auto one = theme.image(QStringLiteral("one.png"), false);
    ASSERT_TRUE(one);
    ASSERT_EQ(one->representations().size(), 1);
    EXPECT_EQ(one->size(), QSize(10, 6));
    // With a single representation, a request for ratio 2 gets the ordinary pixmap at ratio 1.
    EXPECT_EQ(one->pixmap(2).devicePixelRatio(), 1);

    const auto two = theme.image(QStringLiteral("two.png"), false);
    ASSERT_TRUE(two);
    ASSERT_EQ(two->representations().size(), 2);
    EXPECT_EQ(two->size(), QSize(10, 6));
    // The companion's 20 by 12 pixels at ratio 2 measure 10 by 6, the same as the base image, so
    // the layout does not change with the screen.
    EXPECT_EQ(two->representations()[1].deviceIndependentSize().toSize(), QSize(10, 6));
    EXPECT_EQ(two->pixmap(2).devicePixelRatio(), 2);
    EXPECT_EQ(two->pixmap(1).devicePixelRatio(), 1);

    // A companion that cannot be read is left out and the base image still serves, while an
    // unreadable base gives nothing.
    EXPECT_EQ(theme.image(QStringLiteral("three.png"), false)->representations().size(), 1);
    EXPECT_FALSE(theme.image(QStringLiteral("four.png"), false));
    EXPECT_FALSE(theme.image(QStringLiteral("missing.png"), false));
    EXPECT_FALSE(BrandTheme(std::nullopt, nullptr, {}).image(QStringLiteral("one.png"), false));

    // A template image is a mask: drawn in the colour asked for.
    const auto mask = theme.image(QStringLiteral("one.png"), true);
    ASSERT_TRUE(mask);
    EXPECT_TRUE(mask->isTemplate());
    // The file is red, so green here shows that its own colour is ignored when it is a mask.
    EXPECT_EQ(mask->tinted(Qt::green, 1).toImage().pixelColor(3, 3), QColor(Qt::green));
}

TEST(BrandThemeTest, LockupIsLoadedOnce) {
    QTemporaryDir dir;
    QFile manifest(dir.filePath(QStringLiteral("brand.json")));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(R"({"appName": "lumen", "assets": {"lockup": "lockup.png"}})");
    manifest.close();
    const BrandTheme theme = themeFor(dir.path());
    EXPECT_EQ(theme.manifest().appName, QStringLiteral("lumen"));
    // The first call finds no file, and the theme keeps that answer even once the image exists.
    // The new theme at the end finds it, which shows that the file itself can be loaded.
    EXPECT_FALSE(theme.lockup());
    writeImage(dir.filePath(QStringLiteral("lockup.png")), 8, 8, Qt::white);
    EXPECT_FALSE(theme.lockup()) << "looked for again";
    EXPECT_TRUE(themeFor(dir.path()).lockup());
}

TEST(BrandThemeTest, AnimationsFollowTheCurveUnlessMotionIsReduced) {
    const BrandTheme theme = themeFor(QString());
    const BrandManifest::Motion& motion = theme.manifest().motion;
    for (const auto& curve : {motion.settle, motion.glide, motion.snap})
        EXPECT_TRUE(theme.animation(curve, motion.drawMs, motion.beatMs));
    const auto glide = theme.animation(motion.glide, motion.drawMs, motion.beatMs);
    ASSERT_TRUE(glide);
    // The default manifest's drawMs becomes the duration and its beatMs the delay.
    EXPECT_EQ(glide->durationMs, 480);
    EXPECT_EQ(glide->delayMs, 120);
    EXPECT_NEAR(glide->curve.valueForProgress(0), 0, 1e-6);
    EXPECT_NEAR(glide->curve.valueForProgress(1), 1, 1e-6);
    // The settle curve overshoots above 1 on the way.
    const auto settle = theme.animation(motion.settle, 100, 0);
    EXPECT_GT(settle->curve.valueForProgress(0.5), 1.0);

    // A curve of three numbers gives no animation, just as reduced motion does, so callers must be
    // ready for an empty result.
    EXPECT_FALSE(theme.animation({0.1, 0.2, 0.3}, 100, 0));
    // The same curves gave animations above, so the empty results come from the motion answer
    // alone.
    const BrandTheme reduced = themeFor(QString(), true);
    for (const auto& curve : {motion.settle, motion.glide, motion.snap})
        EXPECT_FALSE(reduced.animation(curve, 100, 0));
}

TEST(BrandThemeTest, BrandColoursFallBackOnTheLabelColour) {
    // The hex pairs 0C, 0D and 11 are 12, 13 and 17. Without the leading # the text is not taken
    // as a colour.
    EXPECT_EQ(BrandTheme::color(QStringLiteral("#0C0D11")), QColor(12, 13, 17));
    EXPECT_EQ(BrandTheme::color(QStringLiteral("0C0D11")),
              QApplication::palette().color(QPalette::WindowText));
}

TEST(BrandThemeTest, SharedThemeReadsTheBuiltInBrandFolder) {
    // A path starting with ":/" is a Qt resource, built into the program and not read from disk.
    EXPECT_EQ(BrandTheme::standardDirectory(), QStringLiteral(":/Lecture/Brand"));
    const BrandTheme& theme = BrandTheme::shared();
    // The built-in manifest must equal the defaults in code, so a change to one needs the same
    // change to the other.
    EXPECT_EQ(theme.manifest(), BrandManifest::defaultManifest());
    ASSERT_TRUE(theme.lockup());
    // Two representations mean that the lockup and its @2x companion are both in the resources.
    EXPECT_EQ(theme.lockup()->representations().size(), 2);
}
