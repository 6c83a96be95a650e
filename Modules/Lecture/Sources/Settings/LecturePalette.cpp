/*
 * Builds a window's dark palette from the theme's colours, and recolours the text of single
 * widgets.
 */
#include "LecturePalette.h"

#include "Theme.h"

#include <QWidget>

namespace quorb::lecture::LecturePalette {

QPalette dark(const QColor& background) {
    const Theme& theme = Theme::standard();
    QPalette p;
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, theme.ink);
    p.setColor(QPalette::Base, theme.raised);
    p.setColor(QPalette::AlternateBase, theme.raisedHigh);
    p.setColor(QPalette::Text, theme.ink);
    p.setColor(QPalette::PlaceholderText, theme.inkSoft);
    p.setColor(QPalette::Button, theme.raisedHigh);
    p.setColor(QPalette::ButtonText, theme.ink);
    p.setColor(QPalette::Highlight, theme.accent);
    p.setColor(QPalette::HighlightedText, theme.onAccent);
    p.setColor(QPalette::ToolTipBase, theme.raisedHigh);
    p.setColor(QPalette::ToolTipText, theme.ink);
    p.setColor(QPalette::Light, theme.raisedHigh.lighter(130));
    p.setColor(QPalette::Midlight, theme.raisedHigh);
    p.setColor(QPalette::Mid, theme.raised);
    p.setColor(QPalette::Dark, background.darker(130));
    p.setColor(QPalette::Shadow, Qt::black);
    // setColor() without a group sets the active, inactive and disabled groups alike, so the
    // disabled colours must come after the general ones or they would be overwritten.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, theme.inkSoft.darker(140));
    p.setColor(QPalette::Disabled, QPalette::Base, background);
    return p;
}

void setTextColor(QWidget* widget, const QColor& color) {
    // Starting from the widget's own palette leaves its other roles as they are. Both roles are
    // set because labels draw with WindowText and entry fields with Text.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

} // namespace quorb::lecture::LecturePalette
