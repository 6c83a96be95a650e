#pragma once

#include "ListChange.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

class QTimer;
class QVariantAnimation;

namespace quorb {

class FocusRing;

// Where the rows of a `WindowedList` come from. The list asks for keys in order and for widgets;
// it never learns what a row stands for.
class WindowedListSource {
public:
    virtual ~WindowedListSource() = default;

    // Every row's key, in display order (top first). Keys are unique.
    virtual QStringList keys() const = 0;
    // A new widget able to show rows of `kind`; the list binds it with `bindRow` before use.
    virtual QWidget* createRow(const QString& kind, QWidget* parent) = 0;
    // Shows the row of `key` in `row` (a widget of the key's kind, new, recycled from another
    // key, or the same key's after an update).
    virtual void bindRow(QWidget* row, const QString& key) = 0;
    // Rows of one kind share recycled widgets; rows of different kinds never do.
    virtual QString rowKind(const QString& key) const {
        Q_UNUSED(key);
        return {};
    }
    // The row's height at `width` when it can be told without a widget; -1 (the default) has
    // the list bind a widget and ask it (heightForWidth, else its size hint).
    virtual int rowHeight(const QString& key, int width) {
        Q_UNUSED(key);
        Q_UNUSED(width);
        return -1;
    }
};

// A long vertical list of keyed rows, anchored at the bottom. Only the rows in or near the
// viewport exist as widgets (recycled per kind); the others are heights kept per width, guessed
// until a row first comes near the viewport. Changes that arrive within one turn of the event
// loop are laid out once. The first row in view keeps its place whatever happens above it.
class WindowedList : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class Anchor { top, center, bottom };

    // `source` must outlive the list.
    explicit WindowedList(WindowedListSource* source, QWidget* parent = nullptr);
    ~WindowedList() override;

    // Room around the content; no spacing between rows.
    void setPadding(const QMargins& padding);
    QMargins padding() const { return m_padding; }
    // Above the first row (say, a progress row) and below the last one; hidden widgets take no
    // room. The list takes ownership; nullptr removes (and deletes) the current one.
    void setHeader(QWidget* header);
    void setFooter(QWidget* footer);
    QWidget* header() const { return m_header; }
    QWidget* footer() const { return m_footer; }
    // The height assumed for a row never measured.
    void setEstimatedRowHeight(int height);

    // Reads the source's keys whole; heights kept per key may still serve.
    void reset();
    // Follows what changed in the source (see `ListChange`). Coalesced with other changes.
    void applyChange(const ListChange& change);
    // Lays out now what is pending (the list does so by itself in the next event-loop turn).
    void layoutNow();

    // While true (the default), a list showing its bottom keeps showing it when rows are added,
    // grow or the viewport changes size. Owners with their own rules turn it off and call
    // `scrollToBottom` themselves.
    void setFollowsBottom(bool follows);
    bool followsBottom() const { return m_followsBottom; }

    // Places the row of `key` at the anchor of the viewport (clamped to the content); false
    // when no row has that key.
    bool scrollToKey(const QString& key, Anchor anchor, bool animated = false);
    void scrollToBottom(bool animated = false);

    // Whether the one-pixel marker after the footer is in view.
    bool atBottom() const { return m_atBottom; }
    // Whether the top of the content (the header, else the first row) is in view.
    bool atTop() const { return m_atTop; }
    // The row under the pointer; empty when none.
    QString hoveredKey() const { return m_hovered; }

    // The list is one Tab stop. While it has the focus, one row is current: the arrow keys,
    // Home and End move it and bring it into view, it shows the focus ring, screen readers hear
    // it as the focused item, and the menu key or Shift+F10 asks for its menu at the row. It is
    // the last row in view when the list first takes the focus. Empty when there are no rows.
    QString currentKey() const { return m_current; }
    void setCurrentKey(const QString& key);
    // The key of the row that shows `widget` or holds it; empty when none.
    QString keyOf(const QWidget* widget) const;
    // Asks for the menu of the row of `key` at that row (`contextMenuRequested`).
    void showMenuFor(const QString& key);

    // The row's widget while it exists (near the viewport); nullptr otherwise.
    QWidget* rowWidget(const QString& key) const;
    // The row's rectangle in viewport coordinates (laid out with what is known now); null when
    // no row has that key.
    QRect rowRect(const QString& key) const;
    // The first row whose bottom is below the viewport's top; empty when there are no rows.
    QString firstVisibleKey() const;
    QStringList keys() const;

    // For tests and benchmarks: layout passes so far, and widgets made so far.
    int layoutPasses() const { return m_layoutPasses; }
    int createdRows() const { return m_createdRows; }

signals:
    void atBottomChanged(bool atBottom);
    // The width rows are laid out at changed (the viewport was resized).
    void rowWidthChanged(int width);
    // The top of the content came into view (also on the first layout when it is in view).
    void topReached();
    void hoveredKeyChanged(const QString& key);
    // `globalPos`: where the menu opens, the pointer for a click, the row for a key.
    void contextMenuRequested(const QString& key, const QPoint& globalPos);
    void currentKeyChanged(const QString& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    QSize viewportSizeHint() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct Row {
        QString key;
        int height = 0;
        int width = -1; // the width `height` was measured at; -1 when guessed
    };
    struct Anchoring {
        QString key;
        int y = 0; // the row's top in the viewport
    };

    struct Request {
        enum Kind { keep, bottom, toKey } kind = keep;
        QString key;
        Anchor anchor = Anchor::top;
    };

    void schedule();
    void adopt(QWidget* widget);
    void scrollFor(const Request& request, bool animated);
    // Returns the scroll position the pass chose; with `apply` false it leaves the position
    // as it is (the target of an animation).
    int layoutPass(const Request& request, bool apply = true);
    int layoutPass() { return layoutPass(Request()); }
    void applyPending();
    void rebuild(const QStringList& keys);
    void reindex();
    void recomputeTops();
    int rowWidth() const;
    int contentHeight() const;
    int contentOffset() const; // how far short content sits down from the top
    int maxScroll() const;
    int headerHeight() const;
    int footerHeight() const;
    Anchoring anchoring(int scroll, int offset) const;
    bool measure(int index, int width);
    bool measureRange(int fromY, int toY, int width);
    // Measures the rows from `index` down until they cover `below` pixels, and those above it
    // until they cover `above`; whether a height changed.
    bool measureAround(int index, int above, int below, int width);
    QWidget* materialize(const QString& key);
    int clampScroll(int value) const;
    void setScroll(int value);
    void place();
    QWidget* takeWidget(const QString& kind);
    void releaseWidget(const QString& key);
    void watch(QWidget* widget);
    QString rowOf(QObject* object) const;
    void setHovered(const QString& key);
    void updateEdges();
    int scrollTargetFor(int index, Anchor anchor) const;
    int rowIndexAt(int contentY) const;
    int elementHeight(QWidget* widget, int width) const;
    static int naturalHeight(QWidget* widget, int width);
    // Scrolls as little as brings the row of `key` whole into view (its top, when it is taller
    // than the view).
    void reveal(const QString& key);
    // Makes `key` current, brings it into view and tells screen readers.
    void moveCurrent(const QString& key);
    void keepCurrent();
    void placeRing();

    WindowedListSource* m_source;
    QMargins m_padding;
    QPointer<QWidget> m_header;
    QPointer<QWidget> m_footer;
    int m_estimate = 40;

    std::vector<Row> m_rows;
    std::vector<int> m_tops; // each row's top in the content; one more for the end
    QHash<QString, int> m_index;
    int m_width = -1;
    int m_viewportHeight = 0; // at the last pass
    int m_headerHeight = 0;
    int m_footerHeight = 0;

    ListChangeRecorder m_pending;
    bool m_resetPending = false;
    bool m_pendingLayout = false;
    QTimer* m_timer;

    QHash<QString, QWidget*> m_live;
    QHash<QWidget*, QString> m_widgetKey;
    QHash<QString, QString> m_liveKind;
    QHash<QString, QVector<QWidget*>> m_spare;

    bool m_followsBottom = true;
    bool m_atBottom = true;
    bool m_atTop = false;
    bool m_laidOut = false;
    bool m_settingScroll = false;
    bool m_inPass = false;
    QString m_hovered;
    QString m_current;
    int m_currentIndex = -1; // where the current row was, for when it goes
    FocusRing* m_ring = nullptr;
    QVariantAnimation* m_animation = nullptr;
    Request m_animationRequest;

    int m_layoutPasses = 0;
    int m_createdRows = 0;
};

} // namespace quorb
