#include "ThreadList.h"

#include "Spinner.h"
#include "TextPaint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quorb::messages {

ThreadList::ThreadList(const Theme& theme, QWidget* parent)
    : QScrollArea(parent)
    , m_theme(theme) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    ViewText::fill(viewport(), theme.ground);
    m_column = new QWidget;
    ViewText::fill(m_column, theme.ground);
    m_layout = new QVBoxLayout(m_column);
    m_layout->setContentsMargins(18, 12, 18, 12);
    m_layout->setSpacing(0);
    // Few rows rest at the bottom, as the end of a longer thread does.
    m_layout->addStretch(1);

    m_pagingRow = new QWidget(m_column);
    auto* pagingLayout = new QHBoxLayout(m_pagingRow);
    pagingLayout->setContentsMargins(0, 4, 0, 4);
    m_spinner = new Spinner(Spinner::Size::small, theme.inkSoft, m_pagingRow);
    pagingLayout->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_pagingRow->hide();
    m_layout->addWidget(m_pagingRow);

    m_typing = ViewText::label(QString(), theme.small, theme.inkSoft, m_column);
    m_typing->setContentsMargins(0, 10, 0, 0);
    m_typing->hide();
    m_layout->addWidget(m_typing);
    // The end: the line the view rests on.
    auto* end = new QWidget(m_column);
    end->setObjectName(QStringLiteral("bottom"));
    end->setFixedHeight(1);
    m_layout->addWidget(end);

    setWidget(m_column);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ThreadList::checkPaging);
    // The scroll range follows the column's height, which grows at the bottom; resting at the
    // end means staying there.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { checkPaging(); });
}

void ThreadList::setRows(const QList<MessageRow::Data>& rows,
                         const std::optional<SConversation>& record) {
    const QString lastBefore = m_order.isEmpty() ? QString() : m_order.last();
    const bool wasEmpty = m_order.isEmpty();
    const std::optional<QString> anchor = firstVisible();
    const std::optional<int> anchorOffset = anchor ? offset(*anchor) : std::nullopt;

    QHash<QString, MessageRow*> kept;
    QStringList order;
    bool changed = false;
    for (const MessageRow::Data& data : rows) {
        const QString key = data.m.key();
        if (kept.contains(key))
            continue; // one row per key
        MessageRow* row = m_rows.take(key);
        if (row) {
            changed = row->setData(data) || changed;
        } else {
            row = new MessageRow(data, m_theme, m_column);
            connect(row, &MessageRow::retry, this, &ThreadList::retry);
            connect(row, &MessageRow::remove, this, &ThreadList::remove);
            connect(row, &MessageRow::reply, this, &ThreadList::reply);
        }
        row->setRecord(record);
        kept.insert(key, row);
        order.append(key);
    }
    changed = changed || !m_rows.isEmpty();
    for (MessageRow* gone : std::as_const(m_rows))
        delete gone;
    m_rows = std::move(kept);

    if (order != m_order) {
        // Rows sit between the paging indicator and the typing line.
        for (const QString& key : std::as_const(m_order)) {
            if (MessageRow* row = m_rows.value(key))
                m_layout->removeWidget(row);
        }
        int at = m_layout->indexOf(m_pagingRow) + 1;
        for (const QString& key : std::as_const(order)) {
            MessageRow* row = m_rows.value(key);
            m_layout->insertWidget(at++, row);
            row->show();
        }
    }
    changed = changed || order != m_order;
    m_order = std::move(order);
    // A poll that changes nothing lays nothing out.
    if (!changed)
        return;
    relayout();

    const QString lastNow = m_order.isEmpty() ? QString() : m_order.last();
    if (lastNow != lastBefore || wasEmpty) {
        scrollToEnd();
    } else if (anchor && anchorOffset) {
        if (const std::optional<int> now = offset(*anchor))
            verticalScrollBar()->setValue(verticalScrollBar()->value() + *now - *anchorOffset);
    }
    checkPaging();
}

void ThreadList::setPaging(bool shown) {
    if (shown == !m_pagingRow->isHidden())
        return;
    const std::optional<QString> anchor = firstVisible();
    const std::optional<int> anchorOffset = anchor ? offset(*anchor) : std::nullopt;
    m_pagingRow->setVisible(shown);
    if (!shown)
        m_pagingInView = false;
    relayout();
    if (anchor && anchorOffset) {
        if (const std::optional<int> now = offset(*anchor))
            verticalScrollBar()->setValue(verticalScrollBar()->value() + *now - *anchorOffset);
    }
    checkPaging();
}

bool ThreadList::paging() const {
    return !m_pagingRow->isHidden();
}

void ThreadList::setTyping(const std::optional<QString>& text) {
    if (text)
        m_typing->setText(*text);
    if (bool(text) == !m_typing->isHidden())
        return;
    const int value = verticalScrollBar()->value();
    m_typing->setVisible(bool(text));
    relayout();
    // The typing line never moves the view.
    verticalScrollBar()->setValue(value);
}

void ThreadList::scrollToEnd() {
    relayout();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

bool ThreadList::atEnd() const {
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

std::optional<int> ThreadList::offset(const QString& key) const {
    const MessageRow* row = m_rows.value(key);
    if (!row)
        return std::nullopt;
    return row->y() - verticalScrollBar()->value();
}

std::optional<QString> ThreadList::firstVisible() const {
    const int top = verticalScrollBar()->value();
    for (const QString& key : m_order) {
        const MessageRow* row = m_rows.value(key);
        if (row && row->geometry().bottom() >= top)
            return key;
    }
    return std::nullopt;
}

void ThreadList::resizeEvent(QResizeEvent* event) {
    const bool wasAtEnd = atEnd();
    const std::optional<QString> anchor = firstVisible();
    const std::optional<int> anchorOffset = anchor ? offset(*anchor) : std::nullopt;
    QScrollArea::resizeEvent(event);
    relayout();
    if (wasAtEnd)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    else if (anchor && anchorOffset) {
        if (const std::optional<int> now = offset(*anchor))
            verticalScrollBar()->setValue(verticalScrollBar()->value() + *now - *anchorOffset);
    }
    checkPaging();
}

void ThreadList::relayout() {
    const int width = viewport()->width();
    m_layout->activate();
    const int content = m_layout->hasHeightForWidth() ? m_layout->totalHeightForWidth(width)
                                                      : m_layout->totalSizeHint().height();
    const QSize size(width, std::max(content, viewport()->height()));
    m_column->resize(size);
    // Place the rows now, not at the next turn of the event loop: the anchors read them.
    m_layout->setGeometry(QRect(QPoint(0, 0), size));
}

void ThreadList::checkPaging() {
    if (m_pagingRow->isHidden() || !isVisible()) {
        m_pagingInView = false;
        return;
    }
    const int top = verticalScrollBar()->value();
    const QRect view(0, top, viewport()->width(), viewport()->height());
    const bool inView = view.intersects(m_pagingRow->geometry());
    if (inView && !m_pagingInView) {
        m_pagingInView = true;
        emit pagingShown();
    } else if (!inView) {
        m_pagingInView = false;
    }
}

} // namespace quorb::messages
