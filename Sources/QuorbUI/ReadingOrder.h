#pragma once

#include <QList>
#include <QString>

class QKeyEvent;
class QWidget;

namespace quorb {

// Tab in the order the screen reads. Qt walks the widgets in the order they were made, so a row
// or a pane made later (a list refilled, a screen swapped in) would be reached last; here the
// order is the layout's: each widget's layout items in turn, then the children that no layout
// places (overlays), top to bottom and left to right, each followed by its own children.
class ReadingOrder {
public:
    // Every widget under `root` (not `root` itself, nor other windows), in reading order.
    static QList<QWidget*> widgets(QWidget* root);
    // The widgets under `root` that Tab may stop at now, in reading order.
    static QList<QWidget*> tabStops(QWidget* root);
    // The first of `tabStops(root)`; nullptr when there is none.
    static QWidget* firstTabStop(QWidget* root);
    // Rewrites the Tab chain of `window` in reading order.
    static void apply(QWidget* window);
    // Moves the focus from `from` to the next (or previous) Tab stop of its window, round the
    // end: what Ctrl+Tab does in a field that keeps Tab for itself. False when there is none.
    static bool moveFocus(QWidget* from, bool forward);
    // Ctrl+Tab (or Ctrl+Shift+Tab) in `field`, a field that keeps Tab for itself: moves the
    // focus on (or back), the keyboard's move. True when `event` was such a key.
    static bool leaveOnControlTab(QWidget* field, const QKeyEvent* event);
    // The accessible description of such a field: what Tab does in it, and the way on.
    static QString keepsTabDescription();
    // Whether Tab may stop at `widget` now.
    static bool isTabStop(const QWidget* widget);
};

} // namespace quorb
