/*
 * Lays out the parts of a message on one horizontal line, each with a role that says how it gives
 * way when the width is short. `widths` shares out the width and is the one place where that is
 * decided; the height queries and `setGeometry` both go through it, so the height promised for a
 * width matches what is placed. The layout owns its items, and `m_words` points to the words
 * widget for as long as its item is in the list.
 */
#include "MessageLine.h"

#include "MessageText.h"

#include <QWidget>

#include <algorithm>

namespace quorb::messages {

namespace {

// A hidden widget takes no room; a spacer always does.
bool skipped(QLayoutItem* item) {
    // The widget test comes first because a QSpacerItem reports itself empty at all times and
    // would otherwise lose its room.
    return item->widget() && item->isEmpty();
}

int heightAt(QLayoutItem* item, int width) {
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

} // namespace

MessageLine::MessageLine(QWidget* parent)
    : QLayout(parent) {}

// QLayout does not delete the items of a subclass, so they are taken out and deleted here until
// `takeAt` returns null.
MessageLine::~MessageLine() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void MessageLine::add(QLayoutItem* item, Role role) {
    m_parts.append({item, role});
    invalidate();
}

void MessageLine::addFixed(QLayoutItem* item) {
    add(item, Role::fixed);
}

// QLayout's generic way in, which has no role to pass: whatever arrives through it keeps its full
// hinted width.
void MessageLine::addItem(QLayoutItem* item) {
    addFixed(item);
}

void MessageLine::addName(QWidget* name) {
    addChildWidget(name);
    add(new QWidgetItem(name), Role::name);
}

void MessageLine::addWords(MessageText* words) {
    addChildWidget(words);
    m_words = words;
    add(new QWidgetItem(words), Role::words);
}

void MessageLine::addStamp(QWidget* stamp) {
    addChildWidget(stamp);
    add(new QWidgetItem(stamp), Role::stamp);
}

QLayoutItem* MessageLine::itemAt(int index) const {
    return index >= 0 && index < m_parts.size() ? m_parts[index].item : nullptr;
}

// The caller owns the returned item. Dropping `m_words` along with its item keeps `widths` from
// asking a widget that is no longer laid out here.
QLayoutItem* MessageLine::takeAt(int index) {
    if (index < 0 || index >= m_parts.size())
        return nullptr;
    const Part part = m_parts.takeAt(index);
    if (part.role == Role::words)
        m_words = nullptr;
    invalidate();
    return part.item;
}

int MessageLine::count() const {
    return int(m_parts.size());
}

// Fixed parts are served first, then the words' kept width, the stamp, the name, and last the
// words again with what remains. For a width of 400 with 50 fixed, 100 kept, a stamp of 60 and a
// name of 220, room is 350, the stamp gets 60, the name is cut to 190 and the words get 100. With
// a name of 80 the words get 210. Hints are overwritten, not summed, so a line holds at most one
// name, one stamp and one words part.
QList<int> MessageLine::widths(int width) const {
    int fixed = 0;
    int nameHint = 0;
    int stampHint = 0;
    bool words = false;
    for (const Part& part : m_parts) {
        if (skipped(part.item))
            continue;
        const int hint = part.item->sizeHint().width();
        switch (part.role) {
        case Role::fixed:
            fixed += hint;
            break;
        case Role::name:
            nameHint = hint;
            break;
        case Role::stamp:
            stampHint = hint;
            break;
        case Role::words:
            words = true;
            break;
        }
    }
    const int room = std::max(0, width - fixed);
    int rest = room - (words && m_words ? m_words->keptWidth(room) : 0);
    // `rest` is negative when the kept width exceeds the room; raising it to 0 keeps the upper
    // bound of `std::clamp` from falling below the lower, which is undefined. Stamp and name then
    // both get 0.
    const int stamp = std::clamp(stampHint, 0, std::max(rest, 0));
    rest -= stamp;
    const int name = std::clamp(nameHint, 0, std::max(rest, 0));

    QList<int> out;
    out.reserve(m_parts.size());
    for (const Part& part : m_parts) {
        if (skipped(part.item)) {
            // A skipped part still gets an entry, because `height` and `setGeometry` look up
            // widths by the part's index.
            out.append(0);
            continue;
        }
        switch (part.role) {
        case Role::fixed:
            out.append(part.item->sizeHint().width());
            break;
        case Role::name:
            out.append(name);
            break;
        case Role::stamp:
            out.append(stamp);
            break;
        case Role::words:
            out.append(room - stamp - name);
            break;
        }
    }
    return out;
}

int MessageLine::height(const QList<int>& widths) const {
    int most = 0;
    for (qsizetype i = 0; i < m_parts.size(); ++i) {
        if (!skipped(m_parts[i].item))
            most = std::max(most, heightAt(m_parts[i].item, widths[i]));
    }
    return most;
}

QSize MessageLine::sizeHint() const {
    int width = 0;
    for (const Part& part : m_parts) {
        if (!skipped(part.item))
            width += part.item->sizeHint().width();
    }
    const QMargins margins = contentsMargins();
    // The height is measured at the hinted width, since wrapping parts have no height apart from a
    // width.
    return {width + margins.left() + margins.right(),
            height(widths(width)) + margins.top() + margins.bottom()};
}

QSize MessageLine::minimumSize() const {
    int width = 0;
    int most = 0;
    for (const Part& part : m_parts) {
        if (skipped(part.item))
            continue;
        // The name and the stamp give way down to nothing.
        if (part.role == Role::fixed)
            width += part.item->sizeHint().width();
        else if (part.role == Role::words)
            width += part.item->minimumSize().width();
        most = std::max(most, part.item->minimumSize().height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), most + margins.top() + margins.bottom()};
}

Qt::Orientations MessageLine::expandingDirections() const {
    return Qt::Horizontal;
}

bool MessageLine::hasHeightForWidth() const {
    return true;
}

int MessageLine::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const int inner = std::max(0, width - margins.left() - margins.right());
    return height(widths(inner)) + margins.top() + margins.bottom();
}

void MessageLine::setGeometry(const QRect& rect) {
    // The base call stores the rectangle that `contentsRect` reads on the next line, so it has to
    // come first.
    QLayout::setGeometry(rect);
    const QRect area = contentsRect();
    const QList<int> shares = widths(area.width());
    int x = area.left();
    for (qsizetype i = 0; i < m_parts.size(); ++i) {
        QLayoutItem* item = m_parts[i].item;
        if (skipped(item))
            continue;
        // Parts share the top edge and keep their own heights. No spacing is added between them,
        // so a gap needs a spacer item.
        item->setGeometry(QRect(x, area.top(), shares[i], heightAt(item, shares[i])));
        x += shares[i];
    }
}

} // namespace quorb::messages
