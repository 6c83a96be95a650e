#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;

namespace quorb {

// Sets `label` in `font` and `color`, as plain text: what it shows may come from outside.
void paintText(QLabel* label, const QFont& font, const QColor& color);

// A tooltip that shows `text` as it is; Qt would read a tooltip that looks like markup as such.
QString plainToolTip(const QString& text);

// A menu item's or button's title that shows `text` as it is: "&" would mark a mnemonic.
QString plainTitle(QString text);

} // namespace quorb
