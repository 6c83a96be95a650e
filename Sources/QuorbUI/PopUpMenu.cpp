#include "PopUpMenu.h"

#include "TextPaint.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

namespace quorb {

PopUpMenu::~PopUpMenu() {
    // Not at once: the owner may go away from inside one of the menu's own actions.
    if (m_menu)
        m_menu->deleteLater();
}

void PopUpMenu::show(const QList<Item>& items) {
    build(items)->popup(QCursor::pos());
}

void PopUpMenu::show(const QList<Item>& items, const QPoint& globalPos) {
    build(items)->popup(globalPos);
}

void PopUpMenu::show(const QList<Item>& items, const QWidget* button, bool above) {
    QMenu* menu = build(items);
    const QPoint pointer = QCursor::pos();
    const bool clicked = button && button->rect().contains(button->mapFromGlobal(pointer));
    menu->popup(clicked || !button ? pointer : beside(button, menu->sizeHint(), above));
}

QPoint PopUpMenu::beside(const QWidget* button, const QSize& size, bool above) {
    const QPoint topLeft = button->mapToGlobal(QPoint(0, 0));
    return above ? topLeft - QPoint(0, size.height()) : topLeft + QPoint(0, button->height());
}

QMenu* PopUpMenu::build(const QList<Item>& items) {
    if (m_menu)
        m_menu->deleteLater();
    m_actions.clear();
    auto* menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const Item& item : items) {
        if (item.title == QLatin1String("-")) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(plainTitle(item.title));
        if (!item.action) {
            action->setEnabled(false);
            continue;
        }
        const int tag = int(m_actions.size());
        m_actions.append(item.action);
        // Queued: the action runs once the menu has closed.
        connect(
            action, &QAction::triggered, this, [this, tag] { run(tag); }, Qt::QueuedConnection);
    }
    m_menu = menu;
    return menu;
}

void PopUpMenu::run(int tag) {
    if (tag < 0 || tag >= m_actions.size())
        return;
    // A copy: the action may show a new menu, which replaces the list.
    const std::function<void()> action = m_actions[tag];
    action();
}

} // namespace quorb
