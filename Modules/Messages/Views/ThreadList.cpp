/*
 * Turns each full list of a thread's messages into a keyed difference and passes it to a windowed
 * list, which calls back here for keys, new row widgets and their contents. Those callbacks read
 * the stored order, data and conversation record, so these are replaced before the difference is
 * applied. A row may have no widget at a given moment, so code that touches one looks it up by key
 * and accepts null. The paging indicator and the typing line are the view's header and footer,
 * switched without touching the rows.
 */
#include "ThreadList.h"

#include "Accessibility.h"
#include "ElidedLabel.h"
#include "Spinner.h"
#include "TextPaint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include <QSet>

namespace quorb::messages {

ThreadList::ThreadList(const Theme& theme, QWidget* parent)
    : QWidget(parent)
    , m_theme(theme) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new WindowedList(this, this);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setPadding(QMargins(18, 12, 18, 12));
    m_view->setAccessibleName(QStringLiteral("Conversation"));
    // Anchored at the end while the user is there: a typing line, a failure line or a grown row
    // at the bottom stays in view. Going to the end from elsewhere is `setRows`'s to decide.
    m_view->setFollowsBottom(true);
    ViewText::fill(m_view->viewport(), theme.ground);
    layout->addWidget(m_view);

    m_pagingRow = new QWidget;
    auto* pagingLayout = new QHBoxLayout(m_pagingRow);
    pagingLayout->setContentsMargins(0, 4, 0, 4);
    pagingLayout->addWidget(new Spinner(Spinner::Size::small, theme.inkSoft, m_pagingRow), 0,
                            Qt::AlignHCenter);
    // Hidden explicitly, since Qt would otherwise show a child together with its parent;
    // `paging()` reads this same flag.
    m_pagingRow->hide();
    m_view->setHeader(m_pagingRow);

    auto* footer = new QWidget;
    auto* footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(0, 0, 0, 0);
    footerLayout->setSpacing(0);
    // One line, cut where the thread is narrower than the name.
    m_typing = new ElidedLabel(QString(), footer);
    paintText(m_typing, theme.small, theme.inkSoft);
    m_typing->setContentsMargins(0, 10, 0, 0);
    m_typing->hide();
    footerLayout->addWidget(m_typing);
    // The end: the line the view rests on.
    auto* end = new QWidget(footer);
    Accessibility::setDecorative(end);
    end->setObjectName(QStringLiteral("bottom"));
    end->setFixedHeight(1);
    footerLayout->addWidget(end);
    m_view->setFooter(footer);

    connect(m_view, &WindowedList::topReached, this, [this] {
        if (paging())
            emit pagingShown();
    });
    connect(m_view, &WindowedList::contextMenuRequested, this,
            [this](const QString& key, const QPoint& at) {
                if (MessageRow* shown = row(key))
                    shown->showMenuAt(at);
            });
}

void ThreadList::setName(const QString& name) {
    m_view->setAccessibleName(name);
}

// Left to QWidget's own child cleanup, the view would go after `m_order` and `m_data` are
// destroyed, and its callbacks would read dead members.
ThreadList::~ThreadList() {
    // The list asks its source while it goes.
    delete m_view;
}

// The row starts blank and `bindRow` fills it. The signals carry their own id or message, so these
// connections don't depend on the key.
QWidget* ThreadList::createRow(const QString&, QWidget* parent) {
    auto* widget = new MessageRow(MessageRow::Data{}, m_theme, parent);
    connect(widget, &MessageRow::retry, this, &ThreadList::retry);
    connect(widget, &MessageRow::remove, this, &ThreadList::remove);
    connect(widget, &MessageRow::reply, this, &ThreadList::reply);
    return widget;
}

void ThreadList::bindRow(QWidget* widget, const QString& key) {
    auto* shown = static_cast<MessageRow*>(widget);
    shown->setRecord(m_record);
    shown->setData(m_data.value(key));
}

// From a, b, c to b, c, d: a is removed, d inserted, and b or c updated if its data differs. The
// last key goes from c to d, so the view moves to the end.
void ThreadList::setRows(const QList<MessageRow::Data>& rows,
                         const std::optional<SConversation>& record) {
    const QString lastBefore = m_order.isEmpty() ? QString() : m_order.last();
    const bool wasEmpty = m_order.isEmpty();

    QHash<QString, MessageRow::Data> data;
    QStringList order;
    data.reserve(rows.size());
    order.reserve(rows.size());
    for (const MessageRow::Data& row : rows) {
        const QString key = row.m.key();
        // The first row with a key wins, so `order` and `data` hold the same keys.
        if (data.contains(key))
            continue; // one row per key
        data.insert(key, row);
        order.append(key);
    }

    // What changed, as the list follows it: removals, insertions in order, updates.
    ListChange change;
    QStringList kept;
    for (const QString& key : std::as_const(m_order)) {
        if (data.contains(key))
            kept.append(key);
        else
            change.removed.append(key);
    }
    QStringList keptNow;
    for (const QString& key : std::as_const(order)) {
        if (m_data.contains(key)) {
            keptNow.append(key);
            if (m_data.value(key) != data.value(key))
                change.updated.append(key);
        } else {
            change.inserted.append(key);
        }
    }
    // Rows that kept their keys but changed places: the list reads the order whole.
    if (kept != keptNow)
        change = ListChange{{}, {}, {}, true};
    const bool recordChanged = record != m_record;
    m_record = record;
    m_data = std::move(data);
    m_order = std::move(order);
    // A changed record alone leaves `change` empty, so this comes before the early return. Rows
    // without a widget get the record in `bindRow`.
    if (recordChanged) {
        for (const QString& key : std::as_const(m_order)) {
            if (MessageRow* shown = row(key))
                shown->setRecord(m_record);
        }
    }
    if (change.isEmpty())
        return;
    m_view->applyChange(change);

    const QString lastNow = m_order.isEmpty() ? QString() : m_order.last();
    // Losing the last row counts too: from a, b, c to a, b the last key changes from c to b.
    if (lastNow != lastBefore || wasEmpty)
        scrollToEnd();
}

void ThreadList::setPaging(bool shown) {
    if (shown == paging())
        return;
    m_pagingRow->setVisible(shown);
}

// `isHidden` rather than `isVisible`, which would also be false while the thread itself isn't on
// screen.
bool ThreadList::paging() const {
    return !m_pagingRow->isHidden();
}

bool ThreadList::pagingInView() {
    if (!paging() || !isVisible())
        return false;
    // Pending layout is settled first, so the position reflects rows just set.
    m_view->layoutNow();
    return m_view->atTop();
}

void ThreadList::setTyping(const std::optional<QString>& text) {
    if (text)
        m_typing->setFullText(*text);
    // Already in the wanted state; a new text was still taken over above.
    if (bool(text) == !m_typing->isHidden())
        return;
    m_typing->setVisible(bool(text));
}

void ThreadList::scrollToEnd() {
    m_view->layoutNow();
    m_view->scrollToBottom();
}

bool ThreadList::atEnd() const {
    return m_view->atBottom();
}

QScrollBar* ThreadList::scrollBar() const {
    return m_view->verticalScrollBar();
}

MessageRow* ThreadList::row(const QString& key) const {
    return static_cast<MessageRow*>(m_view->rowWidget(key));
}

std::optional<int> ThreadList::offset(const QString& key) const {
    const QRect rect = m_view->rowRect(key);
    // None rather than 0, which is a real offset: that of a row exactly at the top.
    if (rect.isNull())
        return std::nullopt;
    return rect.top();
}

std::optional<QString> ThreadList::firstVisible() const {
    const QString key = m_view->firstVisibleKey();
    if (key.isEmpty())
        return std::nullopt;
    return key;
}

} // namespace quorb::messages
