#include "QField.h"

#include "Theme.h"

#include <QLineEdit>

namespace quorb {

QLineEdit* qField(QLineEdit* field) {
    const Theme& t = Theme::standard();
    const auto css = [](const QColor& c) { return c.name(QColor::HexArgb); };
    // The border is drawn inside the field's edge, so the text keeps its place (10 by 8 pixels
    // from the edge) whichever border shows. QLineEdit keeps a margin of its own inside the
    // padding, 2 pixels at the sides and 1 at the top and bottom.
    field->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid "
                       "%3; border-radius: 7px; padding: 6px 7px; }"
                       "QLineEdit:focus { border: 2px solid %4; padding: 5px 6px; }")
            .arg(css(t.raised), css(t.ink), css(t.edge), css(t.accent)));
    field->setFont(t.body);
    field->setFrame(false);
    QPalette palette = field->palette();
    palette.setColor(QPalette::PlaceholderText, t.inkSoft);
    field->setPalette(palette);
    return field;
}

} // namespace quorb
