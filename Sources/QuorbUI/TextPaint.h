#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace quorb {

// Sets `label` in `font` and `color`, as plain text: what it shows may come from outside.
void paintText(QLabel* label, const QFont& font, const QColor& color);

namespace ViewText {

// A plain-text label painted by `paintText`; wrapping ones grow to as many lines as their text
// needs.
QLabel* label(const QString& text, const QFont& font, const QColor& color,
              QWidget* parent = nullptr, bool wrap = false);

// Gives `widget` a filled background of `color`.
void fill(QWidget* widget, const QColor& color);

} // namespace ViewText

// A tooltip that shows `text` as it is; Qt would read a tooltip that looks like markup as such.
QString plainToolTip(const QString& text);

// A menu item's or button's title that shows `text` as it is: "&" would mark a mnemonic.
QString plainTitle(QString text);

} // namespace quorb
