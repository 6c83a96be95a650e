/*
 * Holds the application's colours and fonts and chooses between Archivo and the system font. Every
 * font is made by the font overload that takes an ArchivoFonts pointer, where null leads to the
 * system font. The shared theme is built on first use and const from then on.
 */
#include "Theme.h"

#include "ArchivoFonts.h"

#include <QFontDatabase>
#include <QFontInfo>

namespace quorb {

QColor colorFromHex(quint32 hex) {
    // 0xD7141A gives 215, 20, 26.
    return QColor::fromRgb((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF);
}

namespace {

QColor withOpacity(QColor color, qreal opacity) {
    color.setAlphaF(float(opacity));
    return color;
}

// Maps a variable weight to the named weight of its band: 450 becomes Normal, 560 Medium, 710 Bold
// and 850 ExtraBold.
QFont::Weight systemWeight(qreal weight) {
    if (weight < 500)
        return QFont::Normal;
    if (weight < 600)
        return QFont::Medium;
    if (weight < 700)
        return QFont::DemiBold;
    if (weight < 800)
        return QFont::Bold;
    return QFont::ExtraBold;
}

} // namespace

// Members are initialised in the order the class declares them, not the order written here: edge
// is made from inkSoft, so inkSoft must stay declared before it.
Theme::Theme()
    : ground(12, 13, 17)
    , ink(216, 222, 228)
    , inkSoft(149, 156, 164)
    , raised(23, 24, 29)
    , raisedHigh(35, 37, 44)
    , edge(withOpacity(inkSoft, 0.28))
    , accent(215, 20, 26)
    , accentText(242, 58, 52)
    , onAccent(Qt::white)
    , meta(font(11, 450, 100))
    , small(font(12, 450, 100))
    , label(font(13, 460, 100))
    , current(font(13, 710, 94))
    , button(font(13, 560, 100))
    , body(font(14, 420, 100))
    , head(font(15, 760, 112))
    , mark(font(17, 850, 112)) {}

const Theme& Theme::standard() {
    static const Theme theme;
    return theme;
}

const ArchivoFonts* Theme::archivo() {
    return ArchivoFonts::shared();
}

QFont Theme::font(qreal size, qreal weight, qreal width) {
    return font(archivo(), size, weight, width);
}

QFont Theme::font(const ArchivoFonts* fonts, qreal size, qreal weight, qreal width) {
    if (fonts)
        return fonts->font(size, weight, width);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Qt refuses a pixel size of 0 or less, hence the floor of 1. The width is dropped on this
    // path.
    font.setPixelSize(std::max(1, qRound(size)));
    font.setWeight(systemWeight(weight));
    return font;
}

const QString& Theme::codeFamily() {
    // A generic name such as "monospace" resolves differently by where it is asked (rich text
    // does not resolve it as a widget's font does): the concrete family instead.
    static const QString family =
        QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
    return family;
}

QFont Theme::code(qreal size, QFont::Weight weight) {
    QFont font(codeFamily());
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    // For example, 13 pixels become 9.75 points.
    font.setPointSizeF(size * 0.75); // points of the 96 dpi logical pixel: half pixels stay
    font.setWeight(weight);
    return font;
}

QColor Theme::speaker(const QString& name) const {
    // Lowering the case once lets the comparisons below use lower-case names alone.
    const QString key = name.toLower();
    if (key == QLatin1String("claude"))
        return QColor(217, 119, 87);
    if (key == QLatin1String("orvid"))
        return accent;
    if (key == QLatin1String("belmo"))
        return QColor(76, 141, 246);
    return inkSoft;
}

} // namespace quorb
