#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace quorb {

// Sets `label` in `font` and `color`.
void paintText(QLabel* label, const QFont& font, const QColor& color);

namespace ViewText {

// A plain-text label painted by `paintText`; wrapping ones grow to as many lines as their text
// needs.
QLabel* label(const QString& text, const QFont& font, const QColor& color,
              QWidget* parent = nullptr, bool wrap = false);

// Gives `widget` a filled background of `color`.
void fill(QWidget* widget, const QColor& color);

} // namespace ViewText

} // namespace quorb
