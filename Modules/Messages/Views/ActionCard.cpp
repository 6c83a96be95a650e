/*
 * Draws a rounded card with a title, a sentence and a row of buttons, and refills it in place on
 * each call to `set`. A click runs whatever action the latest `set` stored at that button's
 * position, so new actions reach existing buttons without reconnecting them. The labels, the
 * button row and its buttons are child widgets, which Qt deletes along with the card.
 */
#include "ActionCard.h"

#include "ElidedLabel.h"
#include "TextPaint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorb::messages {

ActionCard::ActionCard(const Theme& theme, QWidget* parent)
    : QWidget(parent)
    , m_theme(theme) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(6);
    // A name: one line, cut where the card ends.
    m_title = new ElidedLabel(QString(), this);
    paintText(m_title, theme.label, theme.ink);
    m_subtitle = ViewText::label(QString(), theme.small, theme.inkSoft, this, true);
    m_buttonRow = new QWidget(this);
    auto* row = new QHBoxLayout(m_buttonRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The stretch starts as the row's only item; buttons are later inserted in front of it, so it
    // stays last and takes the spare width after them.
    row->addStretch(1);
    column->addWidget(m_title);
    column->addWidget(m_subtitle);
    column->addWidget(m_buttonRow);
}

void ActionCard::set(const QString& title, const QString& subtitle, const QList<Button>& buttons,
                     bool busy) {
    m_title->setFullText(title);
    m_subtitle->setText(subtitle);
    QStringList titles;
    m_actions.clear();
    for (const Button& button : buttons) {
        titles.append(button.title);
        m_actions.append(button.action);
    }
    // Keeping the buttons while the titles are equal preserves their keyboard focus through a
    // refresh that alters just the actions or the busy state.
    if (titles != m_titles) {
        qDeleteAll(m_buttons);
        m_buttons.clear();
        auto* row = static_cast<QHBoxLayout*>(m_buttonRow->layout());
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            auto* push = new QPushButton(plainTitle(buttons[i].title), m_buttonRow);
            QButtonStyle::apply(push, buttons[i].kind);
            connect(push, &QPushButton::clicked, this, [this, i] {
                // The action of the card as it is now: a later `set` may have changed it.
                if (i < m_actions.size() && m_actions[i])
                    m_actions[i]();
            });
            row->insertWidget(int(i), push);
            m_buttons.append(push);
        }
        m_titles = titles;
    }
    // Names are renewed outside the rebuild, since a name can change while its title stays the
    // same.
    for (qsizetype i = 0; i < m_buttons.size() && i < buttons.size(); ++i) {
        const QString& name = buttons[i].name;
        m_buttons[i]->setAccessibleName(name.isEmpty() ? buttons[i].title : name);
    }
    for (QPushButton* push : std::as_const(m_buttons))
        push->setEnabled(!busy);
}

void ActionCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_theme.raised);
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
}

} // namespace quorb::messages
