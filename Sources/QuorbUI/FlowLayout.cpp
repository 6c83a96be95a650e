/*
 * Breaks a row of items into lines that fit the available width. arrange() does the work for both
 * heightForWidth(), which only measures, and setGeometry(), which also places, so the height
 * promised to the parent layout and the placement follow the same line breaks. The layout owns its
 * items. Items that report themselves empty, such as hidden widgets, take neither room nor
 * spacing.
 */
#include "FlowLayout.h"

#include <QWidget>

#include <algorithm>

namespace quorb {

FlowLayout::FlowLayout(QWidget* parent, int spacing, int lineSpacing)
    : QLayout(parent)
    , m_spacing(spacing)
    , m_lineSpacing(lineSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // takeAt() hands over ownership, so each item is deleted here once, until the list is empty
    // and it returns null.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
    invalidate();
}

int FlowLayout::count() const {
    return int(m_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    // Gives null for an index out of range, which is how Qt's walks over a layout find its end.
    return m_items.value(index);
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const {
    return {};
}

bool FlowLayout::hasHeightForWidth() const {
    return true;
}

int FlowLayout::heightForWidth(int width) const {
    // The rectangle's height can be 0 because measuring reads only its width.
    return arrange(QRect(0, 0, width, 0), true);
}

QSize FlowLayout::minimumSize() const {
    // The largest single item rather than the sum, since items can wrap onto lines of their own.
    QSize size(0, 0);
    for (const QLayoutItem* item : m_items) {
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const {
    // Everything on one line.
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += (width > 0 ? m_spacing : 0) + hint.width();
        height = std::max(height, hint.height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, false);
}

int FlowLayout::arrange(const QRect& rect, bool measureOnly) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    // The lines first, each item at its preferred size (no wider than the area).
    struct Placed {
        QLayoutItem* item;
        QSize size;
        int line;
    };
    QList<Placed> placed;
    QList<int> lineHeights;
    int x = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        // An area narrower than its margins has a negative width, which counts as 0 here.
        const int width = std::min(item->sizeHint().width(), std::max(area.width(), 0));
        // Text that wraps is as tall as its lines at the width it gets.
        const QSize size(width, item->hasHeightForWidth() ? item->heightForWidth(width)
                                                          : item->sizeHint().height());
        // In an area 100 wide with spacing 8, items of 40, 40 and 30 give 40, then 40 + 8 + 40 =
        // 88, then 88 + 8 + 30 = 126, so the third starts a new line. Requiring x > 0 keeps an
        // item at the start of a line from wrapping again and leaving an empty line behind.
        if (lineHeights.isEmpty() || (x > 0 && x + m_spacing + size.width() > area.width())) {
            lineHeights.append(0);
            x = 0;
        } else if (x > 0) {
            x += m_spacing;
        }
        placed.append({item, size, int(lineHeights.size()) - 1});
        lineHeights.last() = std::max(lineHeights.last(), size.height());
        x += size.width();
    }
    int height = 0;
    for (const int line : lineHeights)
        height += line;
    // Spacing goes between lines only: heights of 20 and 30 with spacing 8 make 58. Without items
    // there are no lines, and the lower bound keeps the result from going negative.
    height += std::max(int(lineHeights.size()) - 1, 0) * m_lineSpacing;
    if (!measureOnly) {
        // Placing waits until all lines are known, because centring an item needs its line's final
        // height, which a later item may raise.
        QList<int> tops;
        int y = area.top();
        for (const int line : lineHeights) {
            tops.append(y);
            y += line + m_lineSpacing;
        }
        int line = -1;
        int left = area.left();
        for (const Placed& p : placed) {
            if (p.line != line) {
                line = p.line;
                left = area.left();
            }
            const int top = tops[line] + (lineHeights[line] - p.size.height()) / 2;
            p.item->setGeometry(QRect(QPoint(left, top), p.size));
            left += p.size.width() + m_spacing;
        }
    }
    const QMargins margins = contentsMargins();
    return height + margins.top() + margins.bottom();
}

} // namespace quorb
