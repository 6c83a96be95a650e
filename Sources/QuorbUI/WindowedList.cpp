/*
 * Shows a long list with widgets for the rows in or near view only, while m_rows holds a height,
 * measured or guessed, for each row. Changes are recorded and wait for layoutPass, which notes
 * what must stay put, applies them, measures the rows in reach, sets the scroll bar and places the
 * widgets. Scrolling and resizing run the same pass at once. m_index and m_tops are derived from
 * m_rows and must be renewed after it changes, before positions are read. The keyboard code keeps
 * one current row by key, so it survives changes of order.
 */
#include "WindowedList.h"

#include "Accessibility.h"
#include "FocusRing.h"
#include "KeyboardFocus.h"

#include <QContextMenuEvent>
#include <QEasingCurve>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>

namespace quorb {

namespace {

// Spare widgets kept per kind beyond those in use.
constexpr int maxSpare = 64;
// Passes that measure newly seen rows until the position settles.
constexpr int maxSettle = 16;

} // namespace

WindowedList::WindowedList(WindowedListSource* source, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_source(source)
    , m_timer(new QTimer(this)) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always there, so that the width of rows does not flip as the content grows past the view.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setSingleStep(24);
    m_timer->setSingleShot(true);
    // Fires when control returns to the event loop, so several changes made in one go share one
    // pass.
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // A direct layoutNow, scroll or resize may have done the work since the timer was started.
        if (m_pendingLayout)
            layoutPass();
    });
    // The tops hold one entry more than there are rows, the end of the last row, so m_tops.back()
    // can be read even when the list is empty.
    m_tops.push_back(0);
    // One Tab stop for the whole list; the rows are reached with the arrow keys.
    setFocusPolicy(Qt::StrongFocus);
    m_ring = new FocusRing(viewport());
    connect(&KeyboardFocus::instance(), &KeyboardFocus::changed, this, &WindowedList::placeRing);
    reset();
}

WindowedList::~WindowedList() = default;

void WindowedList::setPadding(const QMargins& padding) {
    if (m_padding == padding)
        return;
    m_padding = padding;
    schedule();
}

void WindowedList::setHeader(QWidget* header) {
    if (m_header == header)
        return;
    // The list owns its header: the old one is destroyed at once, and passing null just removes
    // it.
    delete m_header;
    m_header = header;
    if (header)
        adopt(header);
    schedule();
}

void WindowedList::setFooter(QWidget* footer) {
    if (m_footer == footer)
        return;
    delete m_footer;
    m_footer = footer;
    if (footer)
        adopt(footer);
    schedule();
}

void WindowedList::adopt(QWidget* widget) {
    // Reparenting hides a widget: it stays shown unless its owner hid it.
    const bool hidden = widget->testAttribute(Qt::WA_WState_ExplicitShowHide) &&
                        widget->testAttribute(Qt::WA_WState_Hidden);
    widget->setParent(viewport());
    // The filter lets eventFilter notice when the header or footer is shown, hidden or wants
    // another height.
    widget->installEventFilter(this);
    widget->setVisible(!hidden);
}

void WindowedList::setEstimatedRowHeight(int height) {
    // With a guess of 0, unmeasured rows would all lie at one top and a whole list could count as
    // in view. Rows already held keep the height they have; the new guess is for rows added later.
    m_estimate = std::max(1, height);
}

void WindowedList::reset() {
    m_resetPending = true;
    schedule();
}

void WindowedList::applyChange(const ListChange& change) {
    if (change.isEmpty())
        return;
    // Until the next pass the list answers for its old rows: keys, rowRect and the index do not
    // know the change yet.
    m_pending.record(change);
    schedule();
}

void WindowedList::layoutNow() {
    if (m_pendingLayout)
        layoutPass();
}

void WindowedList::setFollowsBottom(bool follows) {
    m_followsBottom = follows;
}

void WindowedList::schedule() {
    m_pendingLayout = true;
    if (!m_timer->isActive())
        m_timer->start();
}

bool WindowedList::scrollToKey(const QString& key, Anchor anchor, bool animated) {
    // Pending changes are laid out by the pass that scrolls, from the position they found.
    const bool known = m_pendingLayout || m_resetPending || !m_pending.isEmpty()
                           ? m_source->keys().contains(key)
                           : m_index.contains(key);
    if (!known)
        return false;
    scrollFor(Request{Request::toKey, key, anchor}, animated);
    return true;
}

void WindowedList::scrollToBottom(bool animated) {
    scrollFor(Request{Request::bottom, {}, Anchor::bottom}, animated);
}

void WindowedList::scrollFor(const Request& request, bool animated) {
    if (!animated) {
        // Stopping midway does not emit finished, so the request of the abandoned animation is not
        // laid out afterwards.
        if (m_animation)
            m_animation->stop();
        layoutPass(request);
        return;
    }
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        m_animation->setDuration(300);
        m_animation->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_animation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { verticalScrollBar()->setValue(value.toInt()); });
        // Rows measured on the way may have moved the target: land on it exactly.
        connect(m_animation, &QVariantAnimation::finished, this,
                [this] { layoutPass(m_animationRequest); });
    }
    m_animation->stop();
    m_animationRequest = request;
    // This pass applies pending changes and measures around the target but leaves the view where
    // it is; only the animation then moves it. Each of its steps sets the scroll bar, which lays
    // out the rows passed on the way.
    const int target = layoutPass(request, false);
    m_animation->setStartValue(verticalScrollBar()->value());
    m_animation->setEndValue(target);
    m_animation->start();
}

QWidget* WindowedList::rowWidget(const QString& key) const {
    return m_live.value(key);
}

QRect WindowedList::rowRect(const QString& key) const {
    const auto it = m_index.constFind(key);
    if (it == m_index.constEnd())
        return {};
    const int i = *it;
    // Content coordinates become viewport coordinates: the offset pushes short content down, the
    // scroll value pulls long content up.
    const int y = m_tops[size_t(i)] + contentOffset() - verticalScrollBar()->value();
    return QRect(m_padding.left(), y, rowWidth(), m_rows[size_t(i)].height);
}

QString WindowedList::firstVisibleKey() const {
    return anchoring(verticalScrollBar()->value(), contentOffset()).key;
}

QStringList WindowedList::keys() const {
    QStringList out;
    out.reserve(qsizetype(m_rows.size()));
    for (const Row& row : m_rows)
        out.append(row.key);
    return out;
}

// Layout -----------------------------------------------------------------------------------

int WindowedList::rowWidth() const {
    return std::max(1, viewport()->width() - m_padding.left() - m_padding.right());
}

int WindowedList::elementHeight(QWidget* widget, int width) const {
    // A hidden header or footer takes no room, whatever its size hint says.
    if (!widget || widget->isHidden())
        return 0;
    return naturalHeight(widget, width);
}

// Prefers the height for the given width, as wrapped text needs it. An invalid size hint has
// height -1 and counts as 0.
int WindowedList::naturalHeight(QWidget* widget, int width) {
    if (widget->hasHeightForWidth())
        return std::max(0, widget->heightForWidth(width));
    return std::max(0, widget->sizeHint().height());
}

int WindowedList::headerHeight() const {
    return m_headerHeight;
}

int WindowedList::footerHeight() const {
    return m_footerHeight;
}

// With a top padding of 8, a header of 20 and rows of 30 and 40, the tops are 28, 58 and 98. It
// must run after any change of row heights, row count, padding or header height.
void WindowedList::recomputeTops() {
    m_tops.resize(m_rows.size() + 1);
    int y = m_padding.top() + m_headerHeight;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        m_tops[i] = y;
        y += m_rows[i].height;
    }
    m_tops[m_rows.size()] = y;
}

int WindowedList::contentHeight() const {
    // The rows, the footer, the one-pixel bottom marker, the padding.
    return m_tops.back() + m_footerHeight + 1 + m_padding.bottom();
}

int WindowedList::contentOffset() const {
    // Content shorter than the view sits at its bottom: 100 pixels in a view of 300 start at 200.
    // The offset and maxScroll are never both above 0.
    return std::max(0, viewport()->height() - contentHeight());
}

int WindowedList::maxScroll() const {
    return std::max(0, contentHeight() - viewport()->height());
}

int WindowedList::clampScroll(int value) const {
    return std::clamp(value, 0, maxScroll());
}

// A row owns its top pixel but not its end: with tops 28, 58 and 98, both 10 and 57 give row 0,
// and 58 gives row 1. From 98 on the result is the row count, no valid index, so callers clamp or
// test it.
int WindowedList::rowIndexAt(int contentY) const {
    // The first row whose bottom is below `contentY`.
    const auto it = std::upper_bound(m_tops.begin() + 1, m_tops.end(), contentY);
    return int(it - (m_tops.begin() + 1));
}

// Remembers the first row in view and where its top stands in the viewport, negative when it is
// partly scrolled out. A top of 58 at scroll 70 gives -12; if the rows above then grow by 10, the
// top is 68, and scrolling to 68 + 12 = 80 keeps the row still.
WindowedList::Anchoring WindowedList::anchoring(int scroll, int offset) const {
    if (m_rows.empty())
        return {};
    const int i = std::min(rowIndexAt(scroll - offset), int(m_rows.size()) - 1);
    return {m_rows[size_t(i)].key, m_tops[size_t(i)] + offset - scroll};
}

// The result may lie outside the scroll range, as for the first row at the bottom anchor; the
// caller clamps it. For a row at 500, 40 high, in a view of 300, centring gives 500 + 20 - 150 =
// 370.
int WindowedList::scrollTargetFor(int index, Anchor anchor) const {
    const int vh = viewport()->height();
    const int top = m_tops[size_t(index)] + contentOffset();
    const int height = m_rows[size_t(index)].height;
    switch (anchor) {
    case Anchor::top:
        return top;
    case Anchor::center:
        return top + height / 2 - vh / 2;
    case Anchor::bottom:
        return top + height - vh;
    }
    return top;
}

// Replaces all rows by the given keys, carrying over known heights by key. Widgets of keys that
// stay are bound again, since nothing tells which contents changed; the others are released.
void WindowedList::rebuild(const QStringList& keys) {
    QHash<QString, Row> old;
    old.reserve(qsizetype(m_rows.size()));
    for (Row& row : m_rows) {
        // Copied first: the row is moved from in the same call, and its key with it.
        const QString key = row.key;
        old.insert(key, std::move(row));
    }
    m_rows.clear();
    m_rows.reserve(size_t(keys.size()));
    QSet<QString> seen;
    seen.reserve(keys.size());
    for (const QString& key : keys) {
        // A key held twice can have one row only: the first keeps it.
        if (seen.contains(key))
            continue;
        seen.insert(key);
        auto it = old.find(key);
        if (it != old.end()) {
            Row row = std::move(*it);
            row.width = -1; // its content may have changed; the old height is a good guess
            m_rows.push_back(std::move(row));
        } else {
            m_rows.push_back(Row{key, m_estimate, -1});
        }
    }
    // A copy of the keys, because releaseWidget takes entries out of m_live during the loop.
    const QStringList live = m_live.keys();
    for (const QString& key : live) {
        if (!seen.contains(key))
            releaseWidget(key);
        else
            m_source->bindRow(m_live.value(key), key);
    }
    reindex();
}

void WindowedList::reindex() {
    m_index.clear();
    m_index.reserve(qsizetype(m_rows.size()));
    for (size_t i = 0; i < m_rows.size(); ++i)
        m_index.insert(m_rows[i].key, int(i));
}

void WindowedList::applyPending() {
    if (m_resetPending) {
        m_resetPending = false;
        // The whole list is read anew, so the changes recorded so far are taken out and dropped.
        m_pending.take([](const QString&) { return qsizetype(-1); });
        rebuild(m_source->keys());
        return;
    }
    if (m_pending.isEmpty())
        return;
    const QStringList now = m_source->keys();
    QHash<QString, qsizetype> position;
    position.reserve(now.size());
    for (qsizetype i = 0; i < now.size(); ++i)
        position.insert(now[i], i);
    const ListChange change =
        m_pending.take([&](const QString& key) { return position.value(key, -1); });
    if (change.reset) {
        rebuild(now);
        return;
    }
    // Removals: what stays keeps its order.
    QSet<QString> removed(change.removed.cbegin(), change.removed.cend());
    // A removed key that is not held means that the change does not fit these rows; a full rebuild
    // is then the way back to agreement with the source.
    for (const QString& key : change.removed) {
        if (!m_index.contains(key)) {
            rebuild(now);
            return;
        }
        releaseWidget(key);
    }
    // Insertions: the rows that stay, in order, merged with the new ones at their positions.
    const QSet<QString> inserted(change.inserted.cbegin(), change.inserted.cend());
    std::vector<Row> rows;
    rows.reserve(size_t(now.size()));
    // Walks the held rows once beside the new list. Held A B C with B removed and X inserted, and
    // A X C now: A matches, X gets a guessed height, B is skipped, C matches.
    size_t next = 0;
    for (const QString& key : now) {
        if (inserted.contains(key)) {
            rows.push_back(Row{key, m_estimate, -1});
            continue;
        }
        while (next < m_rows.size() && removed.contains(m_rows[next].key))
            ++next;
        if (next >= m_rows.size() || m_rows[next].key != key) {
            // The change does not lead from what we hold to the list: read it whole.
            rebuild(now);
            return;
        }
        rows.push_back(std::move(m_rows[next++]));
    }
    while (next < m_rows.size() && removed.contains(m_rows[next].key))
        ++next;
    // A held row is left over that the new list does not contain and the change did not name.
    if (next != m_rows.size()) {
        rebuild(now);
        return;
    }
    m_rows = std::move(rows);
    reindex();
    for (const QString& key : change.updated) {
        const auto it = m_index.constFind(key);
        if (it == m_index.constEnd())
            continue;
        // Marks the height as stale while keeping it as the guess until the row is next measured.
        m_rows[size_t(*it)].width = -1;
        if (QWidget* widget = m_live.value(key))
            m_source->bindRow(widget, key);
    }
}

// Brings one row's height up to date for this width. The source may name the height itself; a
// negative answer means that the widget must be made and asked. The result tells whether the
// height differs from the one held, not whether measuring took place.
bool WindowedList::measure(int index, int width) {
    Row& row = m_rows[size_t(index)];
    int height = m_source->rowHeight(row.key, width);
    if (height < 0)
        height = naturalHeight(materialize(row.key), width);
    // A row that sizes itself from its content may resize when shown: show it at this height.
    const bool changed = height != row.height;
    row.height = height;
    // The height holds for this width only. When the view's width changes, each row thereby counts
    // as unmeasured, and is measured again only once it comes into reach.
    row.width = width;
    return changed;
}

bool WindowedList::measureRange(int fromY, int toY, int width) {
    bool changed = false;
    if (m_rows.empty())
        return false;
    // The tops are not renewed inside the loop, so a row that turns out taller does not shift the
    // range; layoutPass recomputes and tries again.
    for (int i = rowIndexAt(fromY); i < int(m_rows.size()) && m_tops[size_t(i)] < toY; ++i) {
        if (m_rows[size_t(i)].width != width)
            changed = measure(i, width) || changed;
    }
    return changed;
}

// Measures outward from a row until the given distances are covered, counting real heights instead
// of possibly outdated tops. The row itself counts towards the part below. An index equal to the
// row count is allowed: the first loop then does nothing and the second climbs from the last row,
// as the bottom requests need.
bool WindowedList::measureAround(int index, int above, int below, int width) {
    bool changed = false;
    int covered = 0;
    for (int i = index; i < int(m_rows.size()) && covered < below; ++i) {
        if (m_rows[size_t(i)].width != width)
            changed = measure(i, width) || changed;
        covered += m_rows[size_t(i)].height;
    }
    covered = 0;
    for (int i = index - 1; i >= 0 && covered < above; --i) {
        if (m_rows[size_t(i)].width != width)
            changed = measure(i, width) || changed;
        covered += m_rows[size_t(i)].height;
    }
    return changed;
}

// Runs one complete layout and returns the scroll value it wants. With apply false the view keeps
// its scroll position and just the range and the widgets are updated, which is how scrollFor
// learns where an animation should end.
int WindowedList::layoutPass(const Request& request, bool apply) {
    // Code reached from within a pass, such as a slot or a scroll bar change, may ask for another;
    // that request is not carried out, and the current position is returned.
    if (m_inPass)
        return verticalScrollBar()->value();
    m_inPass = true;
    // Cleared before the work starts, so that a schedule made during the pass still brings a pass
    // of its own.
    m_pendingLayout = false;
    ++m_layoutPasses;

    const int vh = std::max(1, viewport()->height());
    const int margin = vh / 2;
    const int scroll = verticalScrollBar()->value();
    // What stays put: the bottom while it is followed, else the first row in view.
    // Whether the bottom marker was in view at this position before anything changed (the
    // position may be new: a pass runs when the user scrolls).
    const int oldOffset = std::max(0, m_viewportHeight - contentHeight());
    // Uses the tops, footer and view height of the previous pass, so it must come before
    // applyPending. With a marker at 999 in a view of 400, scroll 600 puts it at 399, in view;
    // scroll 599 puts it at 400, just outside.
    const int oldMarker = m_tops.back() + m_footerHeight + oldOffset - scroll;
    const bool wasAtBottom = oldMarker < m_viewportHeight && oldMarker + 1 > 0;
    // The first pass and an empty list also go to the bottom, so a list opens at its end even when
    // it does not follow the bottom.
    const bool stick = !m_laidOut || m_rows.empty() || (m_followsBottom && wasAtBottom);
    const Anchoring anchor = anchoring(scroll, oldOffset);

    applyPending();
    // Needs the index of the new rows, hence after applyPending.
    keepCurrent();
    const int width = rowWidth();
    const bool widthChanged = width != m_width;
    m_width = width;
    // Header and footer are measured before the tops, as the tops start below the header.
    m_headerHeight = elementHeight(m_header, width);
    m_footerHeight = elementHeight(m_footer, width);
    recomputeTops();

    // Where the pass wants the view, from what is known of the heights now.
    const auto wanted = [&] {
        int value = scroll;
        if (request.kind == Request::toKey && m_index.contains(request.key))
            value = scrollTargetFor(m_index.value(request.key), request.anchor);
        else if (request.kind == Request::bottom || (request.kind == Request::keep && stick))
            value = maxScroll();
        else if (!anchor.key.isEmpty() && m_index.contains(anchor.key))
            value = m_tops[size_t(m_index.value(anchor.key))] + contentOffset() - anchor.y;
        return clampScroll(value);
    };
    // The rows the view will show and half a view either side, measured outward from what
    // stays put (the target row, the bottom, the first row in view), as `wanted` places the
    // view: a row taller than guessed pushes its neighbours out of reach instead of into it.
    const auto measureShown = [&](int target) {
        if (request.kind == Request::toKey && m_index.contains(request.key))
            return measureAround(m_index.value(request.key), vh + margin, vh + margin, width);
        if (request.kind == Request::bottom || (request.kind == Request::keep && stick))
            return measureAround(int(m_rows.size()), vh + 2 * margin, 0, width);
        if (!anchor.key.isEmpty() && m_index.contains(anchor.key))
            return measureAround(m_index.value(anchor.key), anchor.y + margin,
                                 vh - anchor.y + margin, width);
        const int from = target - contentOffset() - margin;
        return measureRange(from, from + vh + 2 * margin, width);
    };
    int target = wanted();
    // A changed height moves the rows after it and perhaps the target, which can bring unmeasured
    // rows into reach. Rows measured for this width are skipped, so later rounds cost little. The
    // loop ends when a round changes no height, or at maxSettle if heights never settle.
    for (int round = 0; round < maxSettle; ++round) {
        if (!measureShown(target))
            break;
        recomputeTops();
        target = wanted();
    }

    m_laidOut = true;
    // Kept so that the next pass can tell where things stood before a resize.
    m_viewportHeight = vh;
    if (apply) {
        setScroll(target);
        place();
        updateEdges();
    } else {
        // Keep the range right for the animation that follows.
        m_settingScroll = true;
        verticalScrollBar()->setRange(0, maxScroll());
        verticalScrollBar()->setPageStep(vh);
        m_settingScroll = false;
        place();
    }
    m_inPass = false;
    // Emitted after the pass is marked as over, so that a slot may lay the list out again.
    if (widthChanged)
        emit rowWidthChanged(width);
    return target;
}

void WindowedList::setScroll(int value) {
    QScrollBar* bar = verticalScrollBar();
    // Marks the move as the list's own, so that scrollContentsBy does not take it for the user's.
    m_settingScroll = true;
    // The range comes before the value, because the bar cuts a value to its current range: after
    // rows were added, the new end would otherwise not be reached.
    bar->setRange(0, maxScroll());
    bar->setPageStep(viewport()->height());
    bar->setValue(value);
    m_settingScroll = false;
}

// Gives each row within half a view of the visible part a widget and a position, and takes widgets
// from the rest. It relies on tops and heights being settled, as it measures nothing itself.
void WindowedList::place() {
    const int vh = viewport()->height();
    const int margin = vh / 2;
    const int scroll = verticalScrollBar()->value();
    const int offset = contentOffset();
    const int width = m_width;
    const int left = m_padding.left();

    int first = 0;
    int last = -1;
    if (!m_rows.empty()) {
        // In a view of 400 at scroll 1000 with no offset, this covers the rows that touch content
        // 800 to 1600.
        first = rowIndexAt(scroll - offset - margin);
        last = first;
        while (last + 1 < int(m_rows.size()) &&
               m_tops[size_t(last + 1)] < scroll - offset + vh + margin)
            ++last;
        last = std::min(last, int(m_rows.size()) - 1);
    }
    // Widgets of rows that left the window go back to the spares.
    const QStringList live = m_live.keys();
    // Released before new rows are made, so that takeWidget can hand the same widgets out again in
    // this pass.
    for (const QString& key : live) {
        // A key that is no longer indexed gives -1, which is below any first row, so its widget
        // goes too.
        const int i = m_index.value(key, -1);
        if (i < first || i > last)
            releaseWidget(key);
    }
    for (int i = first; i <= last && i < int(m_rows.size()); ++i) {
        const Row& row = m_rows[size_t(i)];
        QWidget* widget = materialize(row.key);
        widget->setGeometry(left, m_tops[size_t(i)] + offset - scroll, width, row.height);
        // Widgets come out of the spares hidden, and are shown only once their geometry is set.
        if (widget->isHidden())
            widget->show();
    }
    if (m_header && !m_header->isHidden())
        m_header->setGeometry(left, m_padding.top() + offset - scroll, width, m_headerHeight);
    if (m_footer && !m_footer->isHidden())
        m_footer->setGeometry(left, m_tops.back() + offset - scroll, width, m_footerHeight);
    placeRing();
}

// Works out whether the bottom marker and the top of the list are in view, and signals the
// changes. It runs at the end of an applied pass, when the scroll value is final.
void WindowedList::updateEdges() {
    const int vh = viewport()->height();
    const int shift = contentOffset() - verticalScrollBar()->value();
    const int marker = m_tops.back() + m_footerHeight + shift;
    const bool bottom = marker < vh && marker + 1 > 0;

    bool top = false;
    const bool hasHeader = m_headerHeight > 0;
    if (hasHeader || !m_rows.empty()) {
        const int y = m_padding.top() + shift;
        // Without a header the first row stands for the top. A height of 0 counts as 1, or it
        // could never be seen.
        const int height = hasHeader ? m_headerHeight : std::max(1, m_rows.front().height);
        top = y < vh && y + height > 0;
    }
    // Only arriving at the top counts: further passes while the list stays there do not signal
    // again.
    const bool reachedTop = top && !m_atTop;
    m_atTop = top;
    if (bottom != m_atBottom) {
        // Stored before the signal, so that a slot asking the list gets the new state.
        m_atBottom = bottom;
        emit atBottomChanged(bottom);
    }
    if (reachedTop)
        emit topReached();
}

// Widgets ----------------------------------------------------------------------------------

QWidget* WindowedList::materialize(const QString& key) {
    if (QWidget* widget = m_live.value(key))
        return widget;
    const QString kind = m_source->rowKind(key);
    QWidget* widget = takeWidget(kind);
    m_live.insert(key, widget);
    m_widgetKey.insert(widget, key);
    m_liveKind.insert(key, kind);
    m_source->bindRow(widget, key);
    return widget;
}

// A spare still shows the row it last held; materialize binds it to the new one. Kinds are kept
// apart because a widget made for one kind is reused for that kind only.
QWidget* WindowedList::takeWidget(const QString& kind) {
    QVector<QWidget*>& spare = m_spare[kind];
    if (!spare.isEmpty())
        return spare.takeLast();
    QWidget* widget = m_source->createRow(kind, viewport());
    widget->setParent(viewport());
    widget->hide();
    ++m_createdRows;
    watch(widget);
    return widget;
}

void WindowedList::releaseWidget(const QString& key) {
    QWidget* widget = m_live.take(key);
    if (!widget)
        return;
    const QString kind = m_liveKind.take(key);
    m_widgetKey.remove(widget);
    // Once hidden, the widget may get no Leave event for this row, so the hover is cleared here.
    if (m_hovered == key)
        setHovered({});
    widget->hide();
    QVector<QWidget*>& spare = m_spare[kind];
    // The number of spares per kind is limited; beyond it the widget goes once control is back in
    // the event loop, as this may run while one of its own events is being handled.
    if (spare.size() < maxSpare)
        spare.append(widget);
    else
        widget->deleteLater();
}

// Covers the row and the children it has now; those added later are picked up by the ChildAdded
// case in eventFilter.
void WindowedList::watch(QWidget* widget) {
    widget->installEventFilter(this);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->installEventFilter(this);
}

// Climbs from any object inside a row to the widget that m_widgetKey knows, stopping at the
// viewport. Empty for anything outside the rows.
QString WindowedList::rowOf(QObject* object) const {
    for (QObject* o = object; o && o != viewport(); o = o->parent()) {
        const auto it = m_widgetKey.constFind(static_cast<QWidget*>(o));
        if (it != m_widgetKey.constEnd())
            return *it;
    }
    return {};
}

void WindowedList::setHovered(const QString& key) {
    if (m_hovered == key)
        return;
    m_hovered = key;
    emit hoveredKeyChanged(key);
}

// Sees the events of header, footer, rows and the controls within rows before they do. Apart from
// context menus over a row, which it swallows, they go on to their receivers.
bool WindowedList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_header || watched == m_footer) {
        switch (event->type()) {
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        case QEvent::LayoutRequest: {
            auto* widget = static_cast<QWidget*>(watched);
            const int height = elementHeight(widget, rowWidth());
            // Layout requests that leave the height as it is cause no pass.
            if (height != (watched == m_header ? m_headerHeight : m_footerHeight))
                schedule();
            break;
        }
        default:
            break;
        }
        return QAbstractScrollArea::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::ChildAdded: {
        auto* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType())
            child->installEventFilter(this);
        break;
    }
    case QEvent::Enter: {
        const auto it = m_widgetKey.constFind(static_cast<QWidget*>(watched));
        if (it != m_widgetKey.constEnd())
            setHovered(*it);
        break;
    }
    case QEvent::Leave: {
        // Entering the next row may come first: only the row hovered now clears it.
        const auto it = m_widgetKey.constFind(static_cast<QWidget*>(watched));
        if (it != m_widgetKey.constEnd() && m_hovered == *it)
            setHovered({});
        break;
    }
    case QEvent::FocusIn: {
        // Tab reached a control inside a row: the row comes into view and becomes current.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Limited to Tab, so that focus given by a click does not scroll the row away under the
        // pointer.
        const QString key = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
                                ? rowOf(watched)
                                : QString();
        if (!key.isEmpty()) {
            if (key != m_current) {
                m_current = key;
                m_currentIndex = m_index.value(key, -1);
                emit currentKeyChanged(key);
            }
            reveal(key);
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        // A press makes the row current without bringing it into view, and goes on to the control
        // that was pressed.
        const QString key = rowOf(watched);
        if (!key.isEmpty() && key != m_current) {
            m_current = key;
            m_currentIndex = m_index.value(key, -1);
            emit currentKeyChanged(key);
            placeRing();
            if (QWidget* row = m_live.value(key); row && hasFocus()) {
                Accessibility::announceSelection(row);
                Accessibility::announceFocus(row);
            }
        }
        break;
    }
    case QEvent::ContextMenu: {
        const QString key = rowOf(watched);
        if (!key.isEmpty()) {
            emit contextMenuRequested(key, static_cast<QContextMenuEvent*>(event)->globalPos());
            // Swallowed here, or the event could climb to the parent widgets and ask for the menu
            // again.
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void WindowedList::resizeEvent(QResizeEvent* event) {
    // Anchored at the bottom: a list showing its end keeps showing it when the view shrinks or
    // grows (a compose bar growing beneath it), whoever decides about following new rows.
    const bool keepBottom = m_laidOut && m_atBottom;
    QAbstractScrollArea::resizeEvent(event);
    // Laid out at once and not scheduled, so that the rows fit the new size before the view is
    // next painted. The anchor in the bottom request plays no part.
    layoutPass(keepBottom ? Request{Request::bottom, {}, Anchor::top} : Request());
}

void WindowedList::scrollContentsBy(int dx, int dy) {
    Q_UNUSED(dx);
    Q_UNUSED(dy);
    // The distances are not needed: place works out each position from the scroll value.
    if (m_settingScroll)
        return;
    // Moved by the user (or an animation): lay out at the new position at once.
    layoutPass();
}

bool WindowedList::viewportEvent(QEvent* event) {
    // A hand on the wheel takes over from a running scroll animation.
    if (event->type() == QEvent::Wheel && m_animation)
        m_animation->stop();
    return QAbstractScrollArea::viewportEvent(event);
}

QSize WindowedList::viewportSizeHint() const {
    return QSize(320, 240);
}

// Keyboard ---------------------------------------------------------------------------------

QString WindowedList::keyOf(const QWidget* widget) const {
    return rowOf(const_cast<QWidget*>(widget));
}

void WindowedList::setCurrentKey(const QString& key) {
    // An empty key clears the current row. A key the last layout did not know is ignored, even if
    // a pending change will bring it.
    if (!key.isEmpty() && !m_index.contains(key))
        return;
    if (hasFocus() && !key.isEmpty()) {
        moveCurrent(key);
        return;
    }
    if (key == m_current)
        return;
    m_current = key;
    m_currentIndex = m_index.value(key, -1);
    placeRing();
    emit currentKeyChanged(key);
}

// Makes a row current as the user's move does: seen, ringed and announced. reveal comes first,
// because only a row in or near view has a widget to ring and announce. The focus is announced
// even when the row was current already, the selection only when it changed.
void WindowedList::moveCurrent(const QString& key) {
    const bool changed = key != m_current;
    m_current = key;
    m_currentIndex = m_index.value(key, -1);
    reveal(key);
    placeRing();
    if (changed)
        emit currentKeyChanged(key);
    if (QWidget* row = m_live.value(key)) {
        if (changed)
            Accessibility::announceSelection(row);
        Accessibility::announceFocus(row);
    }
}

// Keeps the current row valid after a change. m_currentIndex still holds the old position: if row
// 3 of a longer list went, the row now at 3 follows it; if it was the last of four, the clamp
// gives row 2. An emptied list leaves an empty key.
void WindowedList::keepCurrent() {
    if (m_current.isEmpty() || m_index.contains(m_current)) {
        m_currentIndex = m_index.value(m_current, -1);
        return;
    }
    // The current row went: its neighbour takes its place.
    const QString next =
        m_rows.empty() ? QString()
                       : m_rows[size_t(std::clamp(m_currentIndex, 0, int(m_rows.size()) - 1))].key;
    m_current = next;
    m_currentIndex = m_index.value(next, -1);
    emit currentKeyChanged(next);
    if (hasFocus() && !next.isEmpty()) {
        QPointer<WindowedList> self(this);
        // This runs inside a pass, where moveCurrent could not scroll, so it waits for the event
        // loop. By then the list, the current row or the focus may have changed, hence the checks.
        QMetaObject::invokeMethod(
            this,
            [self, next] {
                if (self && self->m_current == next && self->hasFocus())
                    self->moveCurrent(next);
            },
            Qt::QueuedConnection);
    }
}

// Scrolls no further than needed: a row cut off above goes to the top, one cut off below to the
// bottom. A row taller than the view goes to the top, so that its beginning is seen.
void WindowedList::reveal(const QString& key) {
    const auto it = m_index.constFind(key);
    if (it == m_index.constEnd())
        return;
    // Pending changes would make the rectangle below outdated.
    if (m_pendingLayout)
        layoutPass();
    const QRect rect = rowRect(key);
    const int vh = viewport()->height();
    if (rect.top() < 0 || rect.height() > vh)
        scrollToKey(key, Anchor::top);
    else if (rect.bottom() >= vh)
        scrollToKey(key, Anchor::bottom);
}

void WindowedList::placeRing() {
    if (!m_ring)
        return;
    const bool shown =
        !m_current.isEmpty() && m_live.contains(m_current) && FocusRing::wanted(this);
    if (!shown) {
        m_ring->hide();
        return;
    }
    // Round the row, a little into the padding beside it.
    const int side = std::min(6, std::min(m_padding.left(), m_padding.right()));
    // The same margin on both sides, at most 6: paddings of 4 and 10 give 4, so the ring stays
    // within the narrower one.
    m_ring->setRing(rowRect(m_current).adjusted(-side, 0, side, 0), true);
}

void WindowedList::showMenuFor(const QString& key) {
    if (key.isEmpty() || !m_index.contains(key))
        return;
    reveal(key);
    const QRect rect = rowRect(key);
    // At the row: by its leading edge, at its middle or as far down as the view shows.
    const int y = std::clamp(rect.center().y(), std::max(0, rect.top()),
                             std::max(0, std::min(rect.bottom(), viewport()->height() - 1)));
    // After the clamp, a row 900 high at the top of a view of 400 gets its menu at 399 and not at
    // its middle, 449, out of sight.
    emit contextMenuRequested(key, viewport()->mapToGlobal(QPoint(rect.left() + 12, y)));
}

void WindowedList::keyPressEvent(QKeyEvent* event) {
    // Other modifiers are dropped, so arrows from the keypad, which carry one of their own, work
    // too.
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const bool menuKey = (event->key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
                         (event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
    const bool plain = modifiers == Qt::NoModifier || modifiers == Qt::ControlModifier;
    if (m_rows.empty() || (!plain && !menuKey)) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const int count = int(m_rows.size());
    // -1 without a current row; the arrow and page keys then start from the last row, where the
    // list opens.
    const int at = m_index.value(m_current, -1);
    int to = -1;
    switch (event->key()) {
    case Qt::Key_Up:
        to = at < 0 ? count - 1 : std::max(0, at - 1);
        break;
    case Qt::Key_Down:
        to = at < 0 ? count - 1 : std::min(count - 1, at + 1);
        break;
    case Qt::Key_Home:
        to = 0;
        break;
    case Qt::Key_End:
        to = count - 1;
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        // As many rows as fill the view, in that direction.
        const bool up = event->key() == Qt::Key_PageUp;
        const int from = at < 0 ? count - 1 : at;
        const int reach = std::max(1, viewport()->height());
        to = from;
        // With rows of 100 in a view of 250, Page Down from row 5 passes 6 at 100 and 7 at 200,
        // and stops at 7 since 8 would be 300 away. Distances to unmeasured rows rest on guessed
        // heights.
        while (up ? to > 0 : to < count - 1) {
            const int next = up ? to - 1 : to + 1;
            if (std::abs(m_tops[size_t(next)] - m_tops[size_t(from)]) > reach)
                break;
            to = next;
        }
        break;
    }
    default:
        if (menuKey) {
            showMenuFor(m_current);
            event->accept();
            return;
        }
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // Every case that gets here has set a valid row, as the list is not empty.
    moveCurrent(m_rows[size_t(to)].key);
    // An arrow that a control inside a row passed on: the list takes the keys from here.
    if (!hasFocus())
        setFocus(Qt::OtherFocusReason);
    event->accept();
}

void WindowedList::contextMenuEvent(QContextMenuEvent* event) {
    if (event->reason() == QContextMenuEvent::Keyboard && !m_current.isEmpty()) {
        showMenuFor(m_current);
        event->accept();
        return;
    }
    QAbstractScrollArea::contextMenuEvent(event);
}

void WindowedList::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // A click leaves the view where the pointer found it; a window's activation or a closed
    // menu where it is (the view may still be settling: a layout forced now would settle it
    // elsewhere). Only a focus moved on purpose chooses a row and brings it into view.
    const Qt::FocusReason reason = event->reason();
    const bool moved = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                       reason == Qt::ShortcutFocusReason || reason == Qt::OtherFocusReason;
    if (!moved) {
        placeRing();
        // Back from a menu or another window: screen readers hear the row that has the focus,
        // not only the list.
        if (m_live.contains(m_current)) {
            QPointer<WindowedList> self(this);
            QMetaObject::invokeMethod(
                this,
                [self] {
                    if (self && self->hasFocus())
                        Accessibility::announceFocus(self->m_live.value(self->m_current));
                },
                Qt::QueuedConnection);
        }
        return;
    }
    // The choice of a row below reads positions, so pending changes are laid out first.
    if (m_pendingLayout)
        layoutPass();
    if (m_rows.empty()) {
        placeRing();
        return;
    }
    QString key = m_index.contains(m_current) ? m_current : QString();
    if (key.isEmpty()) {
        // The last row whose bottom is in view, else the one across the view's bottom edge.
        const int vh = viewport()->height();
        for (const QString& live : m_live.keys()) {
            // Live rows reach half a view beyond either edge, so being live does not mean being
            // visible.
            const QRect rect = rowRect(live);
            if (rect.bottom() < vh && rect.bottom() >= 0 &&
                (key.isEmpty() || m_index.value(live) > m_index.value(key)))
                key = live;
        }
        if (key.isEmpty()) {
            const int i =
                std::min(rowIndexAt(verticalScrollBar()->value() - contentOffset() + vh - 1),
                         int(m_rows.size()) - 1);
            key = m_rows[size_t(i)].key;
        }
    }
    // After Qt has told screen readers that the list took the focus: the row is what has it.
    QPointer<WindowedList> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, key] {
            // The row may have been removed, or the focus have moved on, before this runs.
            if (self && self->hasFocus() && self->m_index.contains(key))
                self->moveCurrent(key);
        },
        Qt::QueuedConnection);
    placeRing();
}

void WindowedList::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    placeRing();
}

} // namespace quorb
