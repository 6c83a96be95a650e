/*
 * Builds the two kinds of font Desk draws with from sizes in logical pixels; the system font's
 * size is turned into points, so 12 pixels become 12 × 0.75 = 9.
 */
#include "DeskFonts.h"

#include "Theme.h"

#include <QFontDatabase>

namespace quorb::desk {

namespace {

QFont sized(QFont font, qreal pixels, QFont::Weight weight) {
    font.setPointSizeF(pixels * 0.75); // points of the 96 dpi logical pixel
    font.setWeight(weight);
    return font;
}

} // namespace

QFont deskMono(qreal pixels, QFont::Weight weight) {
    return Theme::code(pixels, weight);
}

QFont deskSystem(qreal pixels, QFont::Weight weight) {
    return sized(QFontDatabase::systemFont(QFontDatabase::GeneralFont), pixels, weight);
}

} // namespace quorb::desk
