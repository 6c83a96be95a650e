/*
 * Implements a checkable row whose selection is set from outside. A click only runs the action;
 * the row turns on or off when its owner calls `setOn`, because `nextCheckState` does nothing.
 * `m_on` and `m_hover` decide the highlight, and `m_on` also decides the font and with it the size
 * hint. The size hints, `paintEvent` and `resizeEvent` each add up the same horizontal offsets, so
 * a change to one must be made in all.
 */
#include "SidebarRow.h"

#include "FocusRing.h"
#include "PlainButton.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QPainterPath>

namespace quorb {

namespace {
constexpr int leadingWidth = 18;
constexpr int spacing = 8;
constexpr int trailing = 8;
constexpr int minHeight = 30;
} // namespace

SidebarRow::SidebarRow(bool on, qreal indent, std::function<void()> action, QWidget* leading,
                       const QString& text, const Theme& theme, QWidget* parent,
                       Qt::TextElideMode elide)
    : QAbstractButton(parent)
    , m_on(on)
    , m_indent(indent)
    , m_leading(leading)
    , m_theme(theme)
    , m_elide(elide) {
    setText(text);
    // The text may come from outside: an "&" in it makes no mnemonic.
    setShortcut(QKeySequence());
    setCheckable(true);
    setChecked(on);
    FocusRing::attach(this);
    setCursor(Qt::ArrowCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (m_leading) {
        m_leading->setParent(this);
        // Lets a press on the icon reach the row beneath it.
        m_leading->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_leading->setFixedSize(leadingWidth, leadingWidth);
    }
    // An empty function is allowed; calling one would throw, hence the check.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

void SidebarRow::setOn(bool on) {
    // Without this return, setting the same state again would announce the selection again.
    if (on == m_on)
        return;
    m_on = on;
    setChecked(on);
    // The font differs between on and off, so the size hint may have changed.
    updateGeometry();
    update();
    Accessibility::announceSelection(this);
}

void SidebarRow::keyPressEvent(QKeyEvent* event) {
    if (!PlainButton::clickOnReturn(*this, event))
        QAbstractButton::keyPressEvent(event);
}

QColor SidebarRow::background() const {
    QColor color = m_theme.raised;
    if (!m_on)
        color.setAlphaF(m_hover ? 0.6f : 0.0f);
    return color;
}

QFont SidebarRow::textFont() const {
    return m_on ? m_theme.current : m_theme.label;
}

QSize SidebarRow::sizeHint() const {
    const QFontMetrics metrics(textFont());
    // With an indent of 12 and a text 100 wide: 12 + 6 + 18 + 8 + 100 + 8 = 152.
    const int width =
        int(m_indent) + 6 + leadingWidth + spacing + metrics.horizontalAdvance(text()) + trailing;
    return {width, std::max(minHeight, metrics.height())};
}

QSize SidebarRow::minimumSizeHint() const {
    // Leaves out the text and its spacing, so a narrow sidebar can shrink the row to its icon.
    return {int(m_indent) + 6 + leadingWidth + trailing, minHeight};
}

void SidebarRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    if (background().alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(background());
        p.drawRoundedRect(bounds, 7, 7);
    }
    if (m_on) {
        // The accent bar: a capsule 2 wide and 14 high at the leading edge, centred.
        p.setPen(Qt::NoPen);
        p.setBrush(m_theme.accent);
        const QRectF bar(bounds.left(), bounds.center().y() - 7, 2, 14);
        p.drawRoundedRect(bar, 1, 1);
    }
    const int textX = int(m_indent) + 6 + leadingWidth + spacing;
    // At an indent of 12 the text starts at 44, so a row 200 wide leaves it 148. At the minimum
    // width of 44 the sum is -8, which is raised to 0.
    const QRect textRect(textX, 0, std::max(0, width() - textX - trailing), height());
    p.setFont(textFont());
    p.setPen(m_theme.ink);
    const QString shown = QFontMetrics(textFont()).elidedText(text(), m_elide, textRect.width());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
}

void SidebarRow::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    // Centres the icon by height: in a row 30 high, (30 - 18) / 2 puts it at 6.
    if (m_leading)
        m_leading->move(int(m_indent) + 6, (height() - m_leading->height()) / 2);
}

void SidebarRow::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    m_hover = true;
    update();
}

void SidebarRow::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    m_hover = false;
    update();
}

} // namespace quorb
