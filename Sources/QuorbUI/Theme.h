#pragma once

#include <QColor>
#include <QFont>
#include <QString>

namespace quorb {

class ArchivoFonts;

// A colour from a 24-bit number 0xRRGGBB; the top byte is ignored.
QColor colorFromHex(quint32 hex);

// The one palette (dark: light ink on a near-black ground) and type scale of the application.
// Font sizes are logical pixels.
class Theme {
public:
    Theme();

    // The shared instance, made on first use (after the QGuiApplication).
    static const Theme& standard();

    // The registered Archivo fonts; null when none were found, and then every font is the
    // system font.
    static const ArchivoFonts* archivo();

    // Archivo at `size` with the given 'wght' and 'wdth' values, or the system font of that size
    // at the weight's band when there is no Archivo. A new font on every call.
    static QFont font(qreal size, qreal weight, qreal width);
    static QFont ctFont(qreal size, qreal weight, qreal width) { return font(size, weight, width); }
    static QFont nsFont(qreal size, qreal weight, qreal width) { return font(size, weight, width); }
    // The same with the given fonts (null: the system font).
    static QFont font(const ArchivoFonts* fonts, qreal size, qreal weight, qreal width);

    // The code face: the desktop's fixed-pitch font, under the family name the font database
    // draws it with, at `size` logical pixels. Code blocks, inline code and tool lines use it, so
    // they match on any machine. A new font on every call.
    static QFont code(qreal size, QFont::Weight weight = QFont::Normal);
    // The family of `code`, resolved once.
    static const QString& codeFamily();

    // The colour of a speaker's name, by its lower-cased form; `inkSoft` for unknown names.
    QColor speaker(const QString& name) const;

    QColor ground;
    QColor ink;
    QColor inkSoft;
    QColor raised;
    QColor raisedHigh;
    QColor edge;
    QColor accent;
    QColor accentText;
    QColor onAccent;

    QFont meta;
    QFont small;
    QFont label;
    QFont current;
    QFont button;
    QFont body;
    QFont head;
    QFont mark;
};

} // namespace quorb
