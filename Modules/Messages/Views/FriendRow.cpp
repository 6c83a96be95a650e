/*
 * Builds the widgets of one clickable friend row once and refills them through `set`, which passes
 * the same optional `Seen` to the dot, the visible words and the spoken note. Click handling is
 * left to the base button; the row decides its texts and whether it is enabled.
 */
#include "FriendRow.h"

#include "ElidedLabel.h"
#include "Inbox.h"
#include "PresenceDot.h"
#include "TextPaint.h"

#include <QHBoxLayout>
#include <QLabel>

namespace quorb::messages {

FriendRow::FriendRow(const Theme& theme, QWidget* parent)
    : PlainButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 5, 12, 5);
    row->setSpacing(8);
    const int ascent = QFontMetrics(theme.label).ascent();
    auto* dotHolder = new QWidget(this);
    dotHolder->setFixedSize(7, ascent + 1);
    m_dot = new PresenceDot(QStringLiteral("offline"), theme, dotHolder);
    m_dot->move(0, ascent + 1 - 7);
    PlainButton::showOnly(dotHolder);
    row->addWidget(dotHolder, 0, Qt::AlignTop);
    // A long name is cut, after the where-words have given way.
    m_name = ElidedLabel::shrinkable(QString(), this);
    paintText(m_name, theme.label, theme.ink);
    PlainButton::showOnly(m_name);
    row->addWidget(m_name, 0, Qt::AlignTop);
    m_where = new ElidedLabel(QString(), this);
    paintText(m_where, theme.small, theme.inkSoft);
    // A top margin equal to the difference in ascents puts both texts on one baseline: ascents of
    // 12 and 10 give 2 px.
    m_where->setContentsMargins(0, ascent - QFontMetrics(theme.small).ascent(), 0, 0);
    PlainButton::showOnly(m_where);
    // Only this label has a stretch factor, so it receives the width that the name leaves.
    row->addWidget(m_where, 1, Qt::AlignTop);
}

void FriendRow::set(const SPerson& person, const std::optional<Seen>& seen, bool busy) {
    const QString name = person.displayName();
    m_dot->setStatus(Inbox::status(seen));
    m_name->setFullText(name);
    // Here and in the accessible name, a `seen` that yields no words reads as "offline".
    static_cast<ElidedLabel*>(m_where)->setFullText(
        Inbox::whereWords(seen).value_or(QStringLiteral("offline")));
    setToolTip(plainToolTip(QStringLiteral("Message ") + name));
    setAccessibleName(QStringLiteral("Message ") + name + QStringLiteral(", ") +
                      Inbox::whereNote(seen).value_or(QStringLiteral("offline")));
    setEnabled(person.subject.has_value() && !busy);
}

} // namespace quorb::messages
