#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

namespace quorb::lecture {

// The dark appearance of the Lecture windows.
namespace LecturePalette {

// For a window's own controls, on `background`, in the UI kit's colours.
QPalette dark(const QColor& background);

// Sets the colour of a widget's text.
void setTextColor(QWidget* widget, const QColor& color);

} // namespace LecturePalette

} // namespace quorb::lecture
