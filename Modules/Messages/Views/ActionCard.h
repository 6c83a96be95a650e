#pragma once

#include "QButtonStyle.h"
#include "Theme.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace quorb {
class ElidedLabel;
}

namespace quorb::messages {

// A friend request's or an invitation's card: a title, a sentence that wraps, and its buttons,
// all disabled while the card's busy key is held.
class ActionCard : public QWidget {
    Q_OBJECT
public:
    struct Button {
        QString title;
        QButtonStyle::Kind kind;
        std::function<void()> action;
        // What a screen reader hears, saying whose the button is; the title when empty.
        QString name = {};
    };

    ActionCard(const Theme& theme, QWidget* parent = nullptr);

    // Shows the card; the buttons are made again only when their titles change.
    void set(const QString& title, const QString& subtitle, const QList<Button>& buttons,
             bool busy);

    ElidedLabel* title() const { return m_title; }
    QLabel* subtitle() const { return m_subtitle; }
    const QList<QPushButton*>& buttons() const { return m_buttons; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Theme m_theme;
    ElidedLabel* m_title;
    QLabel* m_subtitle;
    QWidget* m_buttonRow;
    QList<QPushButton*> m_buttons;
    QStringList m_titles;
    QList<std::function<void()>> m_actions;
};

} // namespace quorb::messages
