#pragma once

#include "TranscriptActions.h"

#include <QWidget>

#include <vector>

class QLabel;
class QScrollArea;
class QScrollBar;
class QVBoxLayout;

namespace quorb::lecture {

class BrandTheme;
class TranscriptFeed;
class TranscriptRowView;

// The scrolling part of the transcript window: the empty-transcript line, one view per feed row,
// the words heard right now, and the end, brought into view whenever the row count or the
// partial text changes, wherever the user had scrolled.
class TranscriptRowsArea : public QWidget {
    Q_OBJECT
public:
    // `feed`, `theme` and `actions` must outlive the area.
    TranscriptRowsArea(TranscriptFeed& feed, const BrandTheme& theme,
                       const TranscriptActions* actions, QWidget* parent = nullptr);

    // The view of the row with that id while it exists; nullptr otherwise.
    TranscriptRowView* rowView(qint64 id) const;
    QLabel* emptyLabel() const { return m_empty; }
    QLabel* partialLabel() const { return m_partial; }
    QScrollBar* verticalScrollBar() const;

    static QString waitingText();
    static QString idleText();

    void scrollToEnd();

private:
    void rebuild();
    void addRow(qint64 index);
    void rebind(qint64 index);
    void rebindAll();
    void updateEmpty();
    void updatePartial();

    TranscriptFeed& m_feed;
    const BrandTheme& m_theme;
    const TranscriptActions* m_actions;
    QScrollArea* m_scroll;
    QWidget* m_content;
    QVBoxLayout* m_column;
    QLabel* m_empty;
    QLabel* m_partial;
    std::vector<TranscriptRowView*> m_rows;
    bool m_endWanted = false;
};

} // namespace quorb::lecture
