#pragma once

#include "MessageRow.h"
#include "SConversation.h"
#include "Theme.h"
#include "WindowedList.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QScrollBar;

namespace quorb {
class ElidedLabel;
}

namespace quorb::messages {

// The rows area of a thread on the shared windowed list: the paging indicator above, one row
// per message keyed by the message's key, the typing line and the end below. It is anchored at
// its end: while the user is there, whatever grows at the bottom stays in view. A new last row
// brings the view to the end from anywhere; otherwise the first visible row keeps its place,
// also when older rows arrive above it. Only the rows near the view exist as widgets.
class ThreadList : public QWidget, private WindowedListSource {
    Q_OBJECT
public:
    explicit ThreadList(const Theme& theme, QWidget* parent = nullptr);
    ~ThreadList() override;

    // Shows `rows` in order; a row whose message is unchanged is not drawn again. A new last key
    // scrolls to the end; otherwise the first visible row stays where it is.
    void setRows(const QList<MessageRow::Data>& rows, const std::optional<SConversation>& record);
    // The paging indicator above the rows.
    void setPaging(bool shown);
    bool paging() const;
    // Whether the paging indicator is shown and in view, as laid out now.
    bool pagingInView();
    // The typing line below the rows; none hides it.
    void setTyping(const std::optional<QString>& text);
    // What a screen reader calls the list of messages.
    void setName(const QString& name);
    ElidedLabel* typingLine() const { return m_typing; }

    void scrollToEnd();
    bool atEnd() const;
    QScrollBar* scrollBar() const;
    WindowedList* view() const { return m_view; }
    // The row's widget while it is near the view.
    MessageRow* row(const QString& key) const;
    QStringList keys() const override { return m_order; }
    // Where the row's top lies below the top of the view, in pixels.
    std::optional<int> offset(const QString& key) const;
    // The key of the first row whose bottom lies below the top of the view.
    std::optional<QString> firstVisible() const;

Q_SIGNALS:
    // The paging indicator came into view.
    void pagingShown();
    void retry(const QString& clientId);
    void remove(const QString& clientId);
    void reply(const SMessage& message);

private:
    QWidget* createRow(const QString& kind, QWidget* parent) override;
    void bindRow(QWidget* row, const QString& key) override;

    Theme m_theme;
    WindowedList* m_view;
    QWidget* m_pagingRow;
    ElidedLabel* m_typing;
    QHash<QString, MessageRow::Data> m_data;
    QStringList m_order;
    std::optional<SConversation> m_record;
};

} // namespace quorb::messages
