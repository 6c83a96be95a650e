/*
 * Paints a round button with an arrow and, when there are unread messages, a count badge at its
 * top-right corner. setUnread() is the one entry point for the count: it renews the tooltip and
 * the accessible name and asks for a repaint, in which the badge is derived from the count again.
 * The badge's size and the drawing of its text use the same cell widths, and the two have to stay
 * in agreement for the text to sit centred.
 */
#include "JumpButton.h"

#include "SymbolImage.h"
#include "TextPaint.h"
#include "Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace quorb::desk {

namespace {

QFont badgeFont() {
    return Theme::ctFont(10, 700, 100);
}

// Digits take equal cells, so the badge does not wobble as the count changes.
qreal cellWidth(const QFontMetricsF& metrics) {
    qreal cell = 0;
    for (char digit = '0'; digit <= '9'; ++digit)
        cell = std::max(cell, metrics.horizontalAdvance(QLatin1Char(digit)));
    return cell;
}

// For "99+" this is two digit cells plus the plain advance of the plus sign.
qreal textWidth(const QString& text, const QFontMetricsF& metrics) {
    qreal width = 0;
    for (const QChar c : text)
        width += c.isDigit() ? cellWidth(metrics) : metrics.horizontalAdvance(c);
    return width;
}

constexpr qreal badgeShift = 6;

} // namespace

JumpButton::JumpButton(const Theme& theme, QWidget* parent)
    : QAbstractButton(parent)
    , m_theme(theme) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // Gives the button its tooltip and accessible name from the start, before any count arrives.
    setUnread(0);
    setFixedSize(sizeHint());
}

void JumpButton::setUnread(int unread) {
    m_unread = unread;
    setToolTip(plainToolTip(toolTipFor(unread)));
    setAccessibleName(accessibleNameFor(unread));
    update();
}

// Zero and negative counts give an empty text, which means no badge. 99 is shown as it is and 100
// becomes "99+", while the tooltip and the accessible name keep the exact number.
QString JumpButton::badgeText(int unread) {
    if (unread < 1)
        return {};
    return unread < 100 ? QString::number(unread) : QStringLiteral("99+");
}

QString JumpButton::toolTipFor(int unread) {
    if (unread < 1)
        return QStringLiteral("Jump to the newest message");
    return QString::number(unread) + QStringLiteral(" new. Jump to the newest message");
}

QString JumpButton::accessibleNameFor(int unread) {
    if (unread < 1)
        return QStringLiteral("Jump to the newest message");
    return QString::number(unread) + QStringLiteral(" new messages, jump to the newest");
}

// The margin on each side leaves room for the focus ring and the badge, which are drawn outside
// the face.
QSize JumpButton::sizeHint() const {
    return QSize(face + 2 * margin, face + 2 * margin);
}

QRectF JumpButton::faceRect() const {
    return QRectF(margin, margin, face, face);
}

QRectF JumpButton::badgeRect() const {
    const QString text = badgeText(m_unread);
    const QFontMetricsF metrics(badgeFont());
    // The minimum keeps a short count from making a narrow badge: a text 6 wide would give 16 and
    // gets 18, while one 20 wide gives 30.
    const qreal width = std::max<qreal>(18, textWidth(text, metrics) + 10);
    const qreal height = std::max<qreal>(18, metrics.height());
    const QRectF face = faceRect();
    // Centred on the face's top-right corner, then moved right and up.
    return QRectF(face.right() - width / 2 + badgeShift, face.top() - height / 2 - badgeShift,
                  width, height);
}

void JumpButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = faceRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_theme.raised);
    painter.drawEllipse(face);
    painter.setPen(QPen(m_theme.edge, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(face.adjusted(0.5, 0.5, -0.5, -0.5));
    const qreal glyph = 13;
    SymbolImage::paint(
        painter, QRectF(face.center().x() - glyph / 2, face.center().y() - glyph / 2, glyph, glyph),
        QStringLiteral("chevron.down"), m_theme.ink);
    if (hasFocus()) {
        painter.setPen(QPen(m_theme.accent, 2));
        // The brush is still empty from the edge above, so the ring does not cover the face or the
        // arrow.
        painter.drawEllipse(face.adjusted(-2, -2, 2, 2));
    }
    const QString text = badgeText(m_unread);
    if (text.isEmpty())
        return;
    const QRectF badge = badgeRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_theme.accent);
    // A radius of half the height gives round ends, and a full circle when width and height are
    // equal.
    painter.drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
    painter.setFont(badgeFont());
    painter.setPen(m_theme.onAccent);
    const QFontMetricsF metrics(badgeFont());
    // Starts so that the whole text is centred, then moves on by the cell widths that textWidth()
    // added up.
    qreal x = badge.center().x() - textWidth(text, metrics) / 2;
    for (const QChar c : text) {
        const qreal cell = c.isDigit() ? cellWidth(metrics) : metrics.horizontalAdvance(c);
        painter.drawText(QRectF(x, badge.top(), cell, badge.height()), Qt::AlignCenter, c);
        x += cell;
    }
}

} // namespace quorb::desk
