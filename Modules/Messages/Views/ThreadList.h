#pragma once

#include "MessageRow.h"
#include "SConversation.h"
#include "Theme.h"

#include <QHash>
#include <QList>
#include <QScrollArea>
#include <QString>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace quorb {
class Spinner;
}

namespace quorb::messages {

// The rows area of a thread: the paging indicator, one row per message keyed by the message's
// key, the typing line and the end. It rests at its end, follows a new last row, and keeps the
// first visible row where it was when older rows arrive above it.
//
// A plain column in a scroll area, kept behind this one class so that the shared windowed list
// can take its place.
class ThreadList : public QScrollArea {
    Q_OBJECT
public:
    explicit ThreadList(const Theme& theme, QWidget* parent = nullptr);

    // Shows `rows` in order, reusing the row of every key already shown. A new last key scrolls
    // to the end; otherwise the first visible row stays where it is.
    void setRows(const QList<MessageRow::Data>& rows, const std::optional<SConversation>& record);
    // The paging indicator above the rows.
    void setPaging(bool shown);
    bool paging() const;
    // The typing line below the rows; none hides it.
    void setTyping(const std::optional<QString>& text);
    QLabel* typingLine() const { return m_typing; }

    void scrollToEnd();
    bool atEnd() const;
    MessageRow* row(const QString& key) const { return m_rows.value(key); }
    QStringList keys() const { return m_order; }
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

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Fits the column to the view's width and its content's height, at once.
    void relayout();
    void checkPaging();

    Theme m_theme;
    QWidget* m_column;
    QVBoxLayout* m_layout;
    QWidget* m_pagingRow;
    Spinner* m_spinner;
    QLabel* m_typing;
    QHash<QString, MessageRow*> m_rows;
    QStringList m_order;
    bool m_pagingInView = false;
};

} // namespace quorb::messages
