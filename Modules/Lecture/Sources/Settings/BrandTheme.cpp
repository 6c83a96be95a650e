/*
 * Turns a brand folder into the fonts, colours, images and easing curves that windows draw with.
 * The manifest is read once at construction and names the lockup's path; images are read from the
 * folder on request, and only the lockup is kept. Brand font or system font is settled when the
 * theme is built, while reduced motion is asked for at each animation. What can't be used becomes
 * a fallback or an empty optional, so callers have to handle a missing image or animation.
 */
#include "BrandTheme.h"

#include "AppSettings.h"
#include "ArchivoFonts.h"
#include "ReduceMotion.h"
#include "Theme.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImageReader>
#include <QPalette>
#include <QRawFont>

namespace quorb::lecture {

namespace {

std::optional<QPixmap> readPixmap(const QString& path) {
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return QPixmap::fromImage(image);
}

} // namespace

// The `&&` chain stops at a null Theme::archivo(), so fontWorks() never gets a null font to look
// into. A failed step passes null on, and nsFont() then uses the system font.
BrandTheme::BrandTheme(std::optional<QString> directory)
    : BrandTheme(std::move(directory),
                 AppSettings::useBrandFont() && Theme::archivo() && fontWorks(*Theme::archivo())
                     ? Theme::archivo()
                     : nullptr,
                 [] { return ReduceMotion::shared().isOn(); }) {}

// manifest_ is declared before directory_, so the manifest is loaded from the parameter before the
// parameter is moved away. Swapping the two members would break that.
BrandTheme::BrandTheme(std::optional<QString> directory, const ArchivoFonts* fonts,
                       ReduceMotionReader reduceMotion)
    : manifest_(directory ? BrandManifest::load(*directory + QStringLiteral("/brand.json"))
                          : BrandManifest::defaultManifest())
    , directory_(std::move(directory))
    , fontBase_(fonts)
    , reduceMotion_(std::move(reduceMotion)) {}

BrandTheme& BrandTheme::shared() {
    static BrandTheme theme(standardDirectory());
    return theme;
}

QString BrandTheme::standardDirectory() {
    const QString builtIn = QStringLiteral(":/Lecture/Brand");
    if (QFileInfo::exists(builtIn))
        return builtIn;
    return QStringLiteral(QUORB_LECTURE_BRAND_SOURCE_DIR);
}

bool BrandTheme::fontWorks(const ArchivoFonts& fonts) {
    return fontWorks(fonts.font(22, 760, 100));
}

bool BrandTheme::fontWorks(const QFont& font) {
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid())
        return false;
    const QList<quint32> glyphs = raw.glyphIndexesForString(QStringLiteral("Aa?"));
    if (glyphs.size() != 3)
        return false;
    // Glyph 0 stands for a missing character. The family is checked as well, because Qt may
    // quietly substitute another font that has all three.
    for (quint32 glyph : glyphs) {
        if (glyph == 0)
            return false;
    }
    return raw.familyName().contains(QLatin1String("archivo"), Qt::CaseInsensitive);
}

QFont::Weight BrandTheme::systemWeight(double weight) {
    // 760 lies between 750 and 850 and gives ExtraBold, while 749 is still Bold.
    const double w = BrandManifest::clampWeight(weight);
    if (w < 150)
        return QFont::Thin;
    if (w < 250)
        return QFont::ExtraLight;
    if (w < 350)
        return QFont::Light;
    if (w < 450)
        return QFont::Normal;
    if (w < 550)
        return QFont::Medium;
    if (w < 650)
        return QFont::DemiBold;
    if (w < 750)
        return QFont::Bold;
    if (w < 850)
        return QFont::ExtraBold;
    return QFont::Black;
}

QColor BrandTheme::color(const QString& hex) {
    if (const auto rgb = BrandManifest::rgb(hex))
        return QColor::fromRgb(rgb->r, rgb->g, rgb->b);
    return QApplication::palette().color(QPalette::WindowText);
}

QFont BrandTheme::nsFont(double size, double weight, double width) const {
    const double w = BrandManifest::clampWeight(weight);
    if (!fontBase_) {
        QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setPixelSize(std::max(1, qRound(size)));
        font.setWeight(systemWeight(w));
        return font;
    }
    return fontBase_->font(size, w, BrandManifest::clampWidth(width));
}

std::optional<BrandImage> BrandTheme::image(const QString& path, bool isTemplate) const {
    if (!directory_)
        return std::nullopt;
    const QString full = *directory_ + QLatin1Char('/') + path;
    std::optional<QPixmap> base = readPixmap(full);
    if (!base)
        return std::nullopt;
    QList<QPixmap> representations{*base};
    // "name@2x.ext" beside it, drawn at the first one's size in points.
    const QFileInfo info(full);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QString stem = full.left(full.size() - suffix.size());
    if (std::optional<QPixmap> high = readPixmap(stem + QStringLiteral("@2x") + suffix)) {
        if (base->width() > 0 && high->width() > 0) {
            // The ratio comes from the real widths, not from the name: 300 pixels beside a base of
            // 200 give 1.5, so both are 200 points wide.
            high->setDevicePixelRatio(qreal(high->width()) / base->width());
            representations.append(*high);
        }
    }
    return BrandImage(representations, isTemplate);
}

const std::optional<BrandImage>& BrandTheme::lockup() const {
    // The outer optional tells whether loading was tried, the inner one whether it worked, so a
    // missing image isn't looked for again.
    if (!lockup_)
        lockup_ = image(manifest_.assets.lockup, false);
    return *lockup_;
}

std::optional<BrandTheme::Animation> BrandTheme::animation(const QList<double>& curve, double ms,
                                                           double delayMs) const {
    if ((reduceMotion_ && reduceMotion_()) || curve.size() != 4)
        return std::nullopt;
    QEasingCurve easing(QEasingCurve::BezierSpline);
    easing.addCubicBezierSegment(QPointF(curve[0], curve[1]), QPointF(curve[2], curve[3]),
                                 QPointF(1, 1));
    return Animation{easing, qRound(ms), qRound(delayMs)};
}

} // namespace quorb::lecture
