#pragma once

#include "BrandImage.h"
#include "BrandManifest.h"

#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QString>

#include <functional>
#include <optional>

namespace quorb {
class ArchivoFonts;
}

namespace quorb::lecture {

// What the Lecture windows and the island draw with, made from the brand manifest: brand font
// instances, brand images and animations. One shared theme lives for the program's life.
class BrandTheme {
public:
    // A timing curve from (0, 0) to (1, 1), its duration and its delay.
    struct Animation {
        QEasingCurve curve;
        int durationMs = 0;
        int delayMs = 0;
    };

    using ReduceMotionReader = std::function<bool()>;

    // A theme for the brand folder (its "brand.json" and images), with the brand font unless
    // the Lecture setting "useBrandFont" holds false. Motion follows the desktop's setting.
    explicit BrandTheme(std::optional<QString> directory);
    // The same with the fonts given (null: no brand font) and the reduce-motion reader given.
    BrandTheme(std::optional<QString> directory, const ArchivoFonts* fonts,
               ReduceMotionReader reduceMotion);

    // Made on first use, from `standardDirectory()`. Needs the QApplication.
    static BrandTheme& shared();
    // The brand folder built into the program, else the one in the source tree.
    static QString standardDirectory();

    // Whether the fonts hold a working Archivo: "A", "a" and "?" have glyphs in the title-weight
    // instance and its family is Archivo.
    static bool fontWorks(const ArchivoFonts& fonts);
    static bool fontWorks(const QFont& font);

    // The system weight for a brand weight, by the brand's buckets of 100 centred on the
    // hundreds.
    static QFont::Weight systemWeight(double weight);

    // A brand hex colour; the palette's text colour when the text is no colour.
    static QColor color(const QString& hex);

    const BrandManifest& manifest() const { return manifest_; }
    const std::optional<QString>& directory() const { return directory_; }
    // The brand font; null when it is switched off or failed its check.
    const ArchivoFonts* fontBase() const { return fontBase_; }

    // Archivo nearest to (weight, width), weight limited to 100..900 and width to 62..125; the
    // system font of the nearest weight when there is no brand font. Sizes are logical pixels.
    QFont nsFont(double size, double weight, double width) const;
    QFont font(const TypeRole& role) const { return nsFont(role.size, role.weight, role.width); }

    // The image at `path` in the brand folder with its "@2x" companion; nothing when it is
    // missing or no image.
    std::optional<BrandImage> image(const QString& path, bool isTemplate) const;
    // The lockup image, loaded once.
    const std::optional<BrandImage>& lockup() const;

    // Nothing under reduced motion (asked on every call) or for a curve of other than four
    // numbers: the caller then changes state without animating.
    std::optional<Animation> animation(const QList<double>& curve, double ms, double delayMs) const;

private:
    BrandManifest manifest_;
    std::optional<QString> directory_;
    const ArchivoFonts* fontBase_ = nullptr;
    ReduceMotionReader reduceMotion_;
    mutable std::optional<std::optional<BrandImage>> lockup_;
};

} // namespace quorb::lecture
