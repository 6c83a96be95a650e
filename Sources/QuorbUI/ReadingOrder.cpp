/*
 * Works out a window's widgets in reading order and bases all Tab handling on that one list.
 * `children` orders a single level and `collect` descends depth first, so a widget comes before
 * its own children. `tabStops` filters the list to what can take the focus now, while `apply`
 * links hidden and disabled widgets too. Nothing is cached: each call walks the tree again, so the
 * Tab chain that `apply` sets is only as fresh as its last call.
 */
#include "ReadingOrder.h"

#include <QKeyEvent>
#include <QLayout>
#include <QSet>
#include <QWidget>

#include <algorithm>

namespace quorb {

namespace {

// The widgets that `layout` places, nested layouts included, in their order.
void placed(QLayout* layout, QList<QWidget*>& out) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (!item)
            continue;
        if (QWidget* widget = item->widget())
            out.append(widget);
        else if (QLayout* inner = item->layout())
            placed(inner, out);
    }
}

// `widget`'s child widgets in reading order.
QList<QWidget*> children(QWidget* widget) {
    QList<QWidget*> all;
    for (QObject* child : widget->children()) {
        if (child->isWidgetType() && !static_cast<QWidget*>(child)->isWindow())
            all.append(static_cast<QWidget*>(child));
    }
    QList<QWidget*> ordered;
    if (QLayout* layout = widget->layout()) {
        QList<QWidget*> inLayout;
        placed(layout, inLayout);
        // Only direct children of `widget` that are not windows may come from the layout; anything
        // else it places is dropped here.
        const QSet<QWidget*> mine(all.cbegin(), all.cend());
        for (QWidget* w : std::as_const(inLayout)) {
            if (mine.contains(w))
                ordered.append(w);
        }
    }
    const QSet<QWidget*> taken(ordered.cbegin(), ordered.cend());
    QList<QWidget*> loose;
    for (QWidget* w : std::as_const(all)) {
        if (!taken.contains(w))
            loose.append(w);
    }
    // Positions are relative to the shared parent, so they compare directly. Widgets at the same
    // position keep the order of the child list.
    std::stable_sort(loose.begin(), loose.end(), [](const QWidget* a, const QWidget* b) {
        const QPoint pa = a->pos();
        const QPoint pb = b->pos();
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    ordered.append(loose);
    return ordered;
}

void collect(QWidget* widget, QList<QWidget*>& out) {
    for (QWidget* child : children(widget)) {
        out.append(child);
        collect(child, out);
    }
}

// Whether `widget` takes part in Tab at all, shown or not.
bool inChain(const QWidget* widget) {
    // A widget with a focus proxy is left out because its focus goes to the proxy, which would
    // otherwise count twice.
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy();
}

} // namespace

QList<QWidget*> ReadingOrder::widgets(QWidget* root) {
    QList<QWidget*> out;
    if (root)
        collect(root, out);
    return out;
}

bool ReadingOrder::isTabStop(const QWidget* widget) {
    return widget && inChain(widget) && widget->isEnabled() &&
           widget->isVisibleTo(widget->window());
}

QList<QWidget*> ReadingOrder::tabStops(QWidget* root) {
    QList<QWidget*> out;
    for (QWidget* widget : widgets(root)) {
        if (isTabStop(widget))
            out.append(widget);
    }
    return out;
}

QWidget* ReadingOrder::firstTabStop(QWidget* root) {
    const QList<QWidget*> stops = tabStops(root);
    return stops.isEmpty() ? nullptr : stops.first();
}

void ReadingOrder::apply(QWidget* window) {
    if (!window)
        return;
    window = window->window();
    QWidget* previous = nullptr;
    for (QWidget* widget : widgets(window)) {
        // Hidden ones too, so that they fall into place when they show.
        if (!inChain(widget))
            continue;
        // Each call links one pair, so the pairs must be made front to back: a to b, then b to c.
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

bool ReadingOrder::moveFocus(QWidget* from, bool forward) {
    if (!from)
        return false;
    const QList<QWidget*> stops = tabStops(from->window());
    if (stops.isEmpty())
        return false;
    qsizetype at = stops.indexOf(from);
    if (at < 0) {
        // From inside a stop (a field's viewport), or from a widget Tab skips: the stops in
        // reading order around it.
        const QList<QWidget*> all = widgets(from->window());
        const qsizetype here = all.indexOf(from);
        // These starting values stand when no stop lies before `from`: forward then reaches the
        // first stop and backward wraps to the last. The window itself is not in `all`, so `here`
        // is -1 and this case applies.
        at = forward ? -1 : stops.size();
        for (qsizetype i = 0; i < stops.size(); ++i) {
            // `at` ends beside the last stop before `from`. With stops at 2, 5 and 9 in `all` and
            // `from` at 6, forward gives 1 and moves on to the stop at 9; backward gives 2 and
            // steps back to the stop at 5.
            if (all.indexOf(stops[i]) <= here)
                at = forward ? i : i + 1;
        }
    }
    const qsizetype count = stops.size();
    // The remainder of a negative number is negative in C++, so `count` is added before the second
    // one. With 3 stops, going back from 0 gives -1, then 2, the last stop.
    const qsizetype next = ((forward ? at + 1 : at - 1) % count + count) % count;
    QWidget* target = stops[next];
    // The only stop wraps round to itself, which is no move.
    if (target == from)
        return false;
    target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool ReadingOrder::leaveOnControlTab(QWidget* field, const QKeyEvent* event) {
    const bool tabKey = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (!field || !tabKey || !(event->modifiers() & Qt::ControlModifier))
        return false;
    const bool back =
        event->key() == Qt::Key_Backtab || event->modifiers().testFlag(Qt::ShiftModifier);
    // Qt passes this window attribute on as the style state that `QButtonStyle::focusShown` asks
    // for, so the ring shows at the new place as it does after a plain Tab.
    field->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    moveFocus(field, !back);
    // The key counts as handled even when `moveFocus` found nowhere to go.
    return true;
}

QString ReadingOrder::keepsTabDescription() {
    return QStringLiteral("Tab types a tab. Ctrl+Tab moves on to the next control, "
                          "Ctrl+Shift+Tab back to the one before.");
}

} // namespace quorb
