#include "FocusInView.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>

namespace quorb {

namespace {

// The scroll bar's value that shows [start, end) in a view `size` long, moved as little as it
// takes: with `margin` around it where that fits, its start where the span itself does not fit.
int shown(const QScrollBar* bar, int start, int end, int margin, int size) {
    if (end - start + 2 * margin <= size) {
        start -= margin;
        end += margin;
    }
    int value = bar->value();
    if (end - start > size || start < value)
        value = start;
    else if (end > value + size)
        value = end - size;
    return std::clamp(value, bar->minimum(), bar->maximum());
}

} // namespace

void FocusInView::reveal(QWidget* widget) {
    if (!widget)
        return;
    for (QWidget* w = widget->parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(w);
        QWidget* column = area ? area->widget() : nullptr;
        if (!column || !column->isAncestorOf(widget))
            continue;
        const QRect rect(widget->mapTo(column, QPoint(0, 0)), widget->size());
        const QSize view = area->viewport()->size();
        QScrollBar* vertical = area->verticalScrollBar();
        QScrollBar* horizontal = area->horizontalScrollBar();
        vertical->setValue(shown(vertical, rect.top(), rect.bottom() + 1, margin, view.height()));
        horizontal->setValue(
            shown(horizontal, rect.left(), rect.right() + 1, margin, view.width()));
    }
}

} // namespace quorb
