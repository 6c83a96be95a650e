#pragma once

class QWidget;

namespace quorb {

// A control the keyboard moves to is brought into view in every scrolled column that holds it,
// whether the focus came from inside the column or from outside it (Tab round the window's end,
// Ctrl+Tab out of a field): the user sees where the focus went, and its ring.
class FocusInView {
public:
    // Room kept around the control, where the column has it.
    static constexpr int margin = 8;

    // Scrolls each scroll area that holds `widget`, innermost first, so that the widget shows
    // whole (its top, when it is taller than the area).
    static void reveal(QWidget* widget);
};

} // namespace quorb
