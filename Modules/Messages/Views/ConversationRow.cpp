/*
 * Turns a conversation into the texts and look of one clickable list row. `set` derives the name
 * and preview through the static helpers, writes them to the child labels, joins the same strings
 * into the accessible name and requests a repaint; `paintEvent` then reads the stored open state
 * to decide whether to draw a background. The static helpers use no row state, so they can be
 * called without a widget.
 */
#include "ConversationRow.h"

#include "ElidedLabel.h"
#include "Inbox.h"
#include "PresenceDot.h"
#include "TextPaint.h"
#include "ThreadPane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace quorb::messages {

QString ConversationRow::name(const SConversation& c) {
    return ThreadPane::peerName(c).value_or(QStringLiteral("Former friend"));
}

QString ConversationRow::preview(const SConversation& c, const std::optional<QString>& mySubject) {
    if (!c.lastMessage)
        return QStringLiteral("No messages yet");
    const SMessage& m = *c.lastMessage;
    // Deletion is tested before authorship, so a deleted message of one's own gets no "You: "
    // either.
    if (m.deleted)
        return QStringLiteral("Deleted");
    const QString prefix =
        mySubject && *mySubject == m.author ? QStringLiteral("You: ") : QString();
    return prefix + ThreadPane::firstLine(Inbox::parseReply(m.body.value_or(QString())).text);
}

QString ConversationRow::unreadFace(qint64 unread) {
    return unread >= 100 ? QStringLiteral("99+") : QString::number(unread);
}

// Takes the count itself, not the text on the face: 250 unread shows as "99+" but is spoken as
// "250 unread". Zero adds nothing.
QString ConversationRow::spoken(const QString& name, const QString& preview, qint64 unread) {
    QString out = name + QStringLiteral(", ") + preview;
    if (unread >= 1)
        out += QStringLiteral(", ") + QString::number(unread) + QStringLiteral(" unread");
    return out;
}

ConversationRow::ConversationRow(const Theme& theme, QWidget* parent)
    : PlainButton(parent)
    , m_theme(theme) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);
    m_dot = new PresenceDot(QStringLiteral("offline"), theme, this);
    const int ascent = QFontMetrics(theme.label).ascent();
    // The dot's bottom 1 px below the name's baseline.
    auto* dotHolder = new QWidget(this);
    dotHolder->setFixedSize(7, ascent + 1);
    m_dot->setParent(dotHolder);
    // With an ascent of 12 the holder is 13 px tall and the dot starts at 6, so its 7 px end at
    // 13.
    m_dot->move(0, ascent + 1 - 7);
    PlainButton::showOnly(dotHolder);
    row->addWidget(dotHolder, 0, Qt::AlignTop);
    auto* texts = new QWidget(this);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // A long name is cut, as the preview is: the column keeps its width.
    m_name = new ElidedLabel(QString(), texts);
    paintText(m_name, theme.label, theme.ink);
    m_preview = new ElidedLabel(QString(), texts);
    paintText(m_preview, theme.small, theme.inkSoft);
    column->addWidget(m_name);
    column->addWidget(m_preview);
    PlainButton::showOnly(texts);
    row->addWidget(texts, 1);
    row->addSpacing(4);
    m_unread = ViewText::label(QString(), theme.meta, theme.ink, this);
    PlainButton::showOnly(m_unread);
    row->addWidget(m_unread, 0, Qt::AlignTop);
}

void ConversationRow::set(const SConversation& c, const std::optional<QString>& mySubject,
                          const QString& status, bool open) {
    const QString shownName = name(c);
    const QString shownPreview = preview(c, mySubject);
    // Must be compared before `m_open` is overwritten. It is true on closing as well as on
    // opening, so both are announced.
    const bool opened = open != m_open;
    m_open = open;
    m_dot->setStatus(status);
    // Unread messages give the name the same font as being open does.
    paintText(m_name, open || c.unread > 0 ? m_theme.current : m_theme.label, m_theme.ink);
    m_name->setFullText(shownName);
    static_cast<ElidedLabel*>(m_preview)->setFullText(shownPreview);
    m_unread->setText(unreadFace(c.unread));
    m_unread->setVisible(c.unread >= 1);
    setAccessibleName(spoken(shownName, shownPreview, c.unread));
    update();
    // Announced last, when `itemSelected` already returns the new state and the accessible name is
    // current.
    if (opened)
        Accessibility::announceSelection(this);
}

void ConversationRow::paintEvent(QPaintEvent*) {
    if (!m_open)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_theme.raised);
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
    painter.setBrush(m_theme.accent);
    // The bar leaves out the 6 px corner radius at either end: in a row 40 px high it runs from 6
    // to 34.
    painter.drawRect(QRectF(0, 6, 2, height() - 12));
}

} // namespace quorb::messages
