#pragma once

#include "TranscriptActions.h"

#include <QWidget>

#include <memory>

class QLabel;
class QScrollBar;

namespace quorb {
class WindowedList;
}

namespace quorb::lecture {

class BrandTheme;
class TranscriptFeed;
class TranscriptRowView;

// The scrolling part of the transcript window: the empty-transcript line, the feed's rows on the
// shared windowed list (only those near the viewport exist as widgets), the words heard right
// now, and the end, brought into view whenever the row count or the partial text changes,
// wherever the user had scrolled.
class TranscriptRowsArea : public QWidget {
    Q_OBJECT
public:
    // `feed`, `theme` and `actions` must outlive the area.
    TranscriptRowsArea(TranscriptFeed& feed, const BrandTheme& theme,
                       const TranscriptActions* actions, QWidget* parent = nullptr);
    ~TranscriptRowsArea() override;

    // The view of the row with that id while it exists (near the viewport); nullptr otherwise.
    TranscriptRowView* rowView(qint64 id) const;
    QLabel* emptyLabel() const { return m_empty; }
    QLabel* partialLabel() const { return m_partial; }
    QScrollBar* verticalScrollBar() const;
    WindowedList* list() const { return m_list; }

    static QString waitingText();
    static QString idleText();

    void scrollToEnd();

private:
    class Source;

    void updateEmpty();
    void updatePartial();
    void showContextMenu(const QString& key, const QPoint& globalPos);

    TranscriptFeed& m_feed;
    const BrandTheme& m_theme;
    const TranscriptActions* m_actions;
    std::unique_ptr<Source> m_source;
    WindowedList* m_list;
    QLabel* m_empty;
    QLabel* m_partial;
};

} // namespace quorb::lecture
