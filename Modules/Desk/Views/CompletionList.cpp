/*
 * Shows the items of DeskCompletions as a column of clickable rows and keeps the selected one in
 * view. Each itemsChanged signal runs rebuild, which matches the number of rows to the items,
 * rebinds them, sets the list's height and visibility and then scrolls. A click goes back to
 * DeskCompletions as an index, so row i has to show item i. Sizes are worked out from the fixed
 * row height rather than left to a later layout pass.
 */
#include "CompletionList.h"

#include "DeskCompletions.h"
#include "DeskFonts.h"
#include "Theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quorb::desk {

namespace {

// Horizontal pixel measures used by both sizeHint and paintEvent; a change to the drawing that
// leaves sizeHint behind would make rows elide at their preferred width.
constexpr int marker = 2;
constexpr int spacing = 10;
constexpr int trailing = 10;
constexpr int minGap = 12;

} // namespace

CompletionRow::CompletionRow(const Theme& theme, QWidget* parent)
    : QAbstractButton(parent)
    , m_theme(theme) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Does nothing when neither the item nor the selection changed, which spares a repaint for rows
// that stay the same between keystrokes.
void CompletionRow::setItem(const CompletionItem& item, bool selected) {
    if (item == m_item && selected == m_selected)
        return;
    m_item = item;
    m_selected = selected;
    setAccessibleName(item.label == item.insert ? item.insert
                                                : item.insert + QStringLiteral(", ") + item.label);
    update();
}

// An inserted text 80 wide with a different label 50 wide asks for 2 + 10 + 80 + 12 + 10 + 50 =
// 164.
QSize CompletionRow::sizeHint() const {
    const QFontMetrics mono(deskMono(12));
    int width = marker + spacing + mono.horizontalAdvance(m_item.insert) + minGap + trailing;
    if (m_item.label != m_item.insert)
        width += QFontMetrics(m_theme.small).horizontalAdvance(m_item.label);
    return {width, height};
}

void CompletionRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    if (m_selected) {
        QColor back = m_theme.ink;
        back.setAlphaF(0.06f);
        p.fillRect(r, back);
        p.fillRect(QRect(0, 0, marker, r.height()), m_theme.accent);
    }
    // The label keeps what it needs; the inserted text gives way, elided.
    int right = r.width() - trailing;
    if (m_item.label != m_item.insert) {
        const QFontMetrics fm(m_theme.small);
        // Holds back 40 pixels for the inserted text, however long the label is. In a row 300
        // wide, right is 290 and room is 290 - 12 - 12 - 40 = 226. A label 50 wide is then drawn
        // at 240, and the inserted text gets the span from 12 to 228.
        const int room = std::max(0, right - (marker + spacing) - minGap - 40);
        const QString label = fm.elidedText(m_item.label, Qt::ElideRight, room);
        const int w = fm.horizontalAdvance(label);
        p.setFont(m_theme.small);
        p.setPen(m_theme.inkSoft);
        p.drawText(QRect(right - w, 0, w, r.height()), Qt::AlignVCenter | Qt::AlignLeft, label);
        right -= w + minGap;
    }
    const QFont mono = deskMono(12);
    const QFontMetrics fm(mono);
    const int left = marker + spacing;
    const QString insert = fm.elidedText(m_item.insert, Qt::ElideMiddle, std::max(0, right - left));
    p.setFont(mono);
    p.setPen(m_theme.ink);
    p.drawText(QRect(left, 0, std::max(0, right - left), r.height()),
               Qt::AlignVCenter | Qt::AlignLeft, insert);
}

CompletionList::CompletionList(DeskCompletions& completions, const Theme& theme, QWidget* parent)
    : QScrollArea(parent)
    , m_completions(completions)
    , m_theme(theme)
    , m_content(new QWidget) {
    setAccessibleName(
        QStringLiteral("Completions. Up and down choose, Tab or Enter accepts, Esc closes."));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Sized by hand: the rows' places must be known at once to scroll the selection in.
    setWidgetResizable(false);
    setMaximumWidth(maxWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The stretch stays last, since rebuild inserts each row at its index in front of it.
    column->addStretch(1);
    setWidget(m_content);
    connect(&m_completions, &DeskCompletions::itemsChanged, this, &CompletionList::rebuild);
    // Items may already be there before the first signal, so the list is filled once here.
    rebuild();
}

// The selection is capped at the last row: selected 4 with three items left marks row 2. With no
// items it becomes -1, so no row is marked and the scrolling is skipped.
void CompletionList::rebuild() {
    const QList<CompletionItem>& items = m_completions.items();
    auto* column = static_cast<QVBoxLayout*>(m_content->layout());
    // Rows are kept and rebound: the list changes with every keystroke.
    while (m_rows.size() < items.size()) {
        auto* row = new CompletionRow(m_theme, m_content);
        // The index is captured for the row's whole life. That holds because rows are added and
        // removed only at the end.
        const int index = int(m_rows.size());
        connect(row, &QAbstractButton::clicked, this,
                [this, index] { m_completions.accept(index); });
        column->insertWidget(index, row);
        m_rows.append(row);
    }
    while (m_rows.size() > items.size())
        delete m_rows.takeLast();
    // A list that shrank under the selection accepts its last row: that row shows selected.
    const int selected = std::min(m_completions.selected(), int(items.size()) - 1);
    for (int i = 0; i < items.size(); ++i)
        m_rows[i]->setItem(items[i], i == selected);
    // Nine items give min(9, 6) * 22 = 132 pixels, and the rest is reached by scrolling.
    setFixedHeight(std::min<int>(int(items.size()), visibleRows) * CompletionRow::height);
    setVisible(!items.isEmpty());
    updateGeometry();
    // The content must have its new size before ensureVisible, which can only scroll within the
    // current range.
    fitContent();
    // Aims at the row's middle with half a row as margin, so the whole row comes into view: row 7
    // has its middle at 165 and covers 154 to 176.
    if (selected >= 0 && selected < m_rows.size())
        ensureVisible(0, selected * CompletionRow::height + CompletionRow::height / 2, 0,
                      CompletionRow::height / 2);
}

// Activating the layout places the rows at once instead of when a later event is handled.
void CompletionList::fitContent() {
    m_content->resize(viewport()->width(), int(m_rows.size()) * CompletionRow::height);
    m_content->layout()->activate();
}

// The viewport's width changes with the list's, and the content does not follow by itself while
// widgetResizable is off.
void CompletionList::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fitContent();
}

// Takes the widest row, adds the scroll bar's width once more than six rows exist, and stops at
// maxWidth.
QSize CompletionList::sizeHint() const {
    const int n = std::min<int>(int(m_rows.size()), visibleRows);
    int width = 0;
    for (const CompletionRow* row : m_rows)
        width = std::max(width, row->sizeHint().width());
    if (m_rows.size() > visibleRows)
        width += verticalScrollBar()->sizeHint().width();
    return {std::min(width, maxWidth), n * CompletionRow::height};
}

} // namespace quorb::desk
