#include "MenuEntry.h"

#include <QAction>
#include <QActionEvent>
#include <QMenu>
#include <QPointer>

namespace quorb::lecture {

MenuEntry MenuEntry::separator() {
    MenuEntry entry;
    entry.kind = Kind::separator;
    return entry;
}

MenuEntry MenuEntry::info(const QString& title) {
    MenuEntry entry;
    entry.kind = Kind::info;
    entry.title = title;
    entry.enabled = false;
    return entry;
}

MenuEntry MenuEntry::submenu(const QString& title, QList<MenuEntry> items, bool enabled) {
    MenuEntry entry;
    entry.kind = Kind::submenu;
    entry.title = title;
    entry.enabled = enabled;
    entry.items = std::move(items);
    return entry;
}

void MenuEntry::trigger() const {
    if (action)
        action(*this);
}

namespace {

QString menuText(const MenuEntry& entry) {
    QString text = entry.title;
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // Menus have no indentation of their own; leading blanks stand in for it.
    return QString(entry.indent * 4, QLatin1Char(' ')) + text;
}

// Tool tips guess rich text; outside text is escaped and kept as written, line breaks included.
QString plainToolTip(const QString& text) {
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

// A submenu belongs to the menu it was added to, not to its action, so clearing that menu would
// keep every submenu of every build. This removes a submenu with its action.
class SubmenuReaper : public QObject {
public:
    using QObject::QObject;

    static void watch(QMenu& menu) {
        const QString name = QStringLiteral("quorbSubmenuReaper");
        if (menu.findChild<SubmenuReaper*>(name, Qt::FindDirectChildrenOnly))
            return;
        auto* reaper = new SubmenuReaper(&menu);
        reaper->setObjectName(name);
        menu.installEventFilter(reaper);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ActionRemoved) {
            QAction* action = static_cast<QActionEvent*>(event)->action();
            QPointer<QMenu> sub = action ? action->menu() : nullptr;
            if (sub && sub->parent() == watched)
                sub->deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void MenuEntry::addTo(QMenu& menu, const QList<MenuEntry>& entries) {
    for (const MenuEntry& entry : entries) {
        switch (entry.kind) {
        case Kind::separator:
            menu.addSeparator();
            break;
        case Kind::info:
            menu.addAction(menuText(entry))->setEnabled(false);
            break;
        case Kind::submenu: {
            SubmenuReaper::watch(menu);
            QMenu* sub = menu.addMenu(menuText(entry));
            sub->setToolTipsVisible(true);
            sub->menuAction()->setEnabled(entry.enabled);
            addTo(*sub, entry.items);
            break;
        }
        case Kind::action: {
            QAction* action = menu.addAction(menuText(entry));
            action->setEnabled(entry.enabled);
            action->setCheckable(entry.checkable);
            action->setChecked(entry.checked);
            action->setData(entry.data);
            action->setShortcut(entry.shortcut);
            if (!entry.toolTip.isEmpty())
                action->setToolTip(plainToolTip(entry.toolTip));
            // A copy: the menu outlives the list it was built from.
            QObject::connect(action, &QAction::triggered, &menu, [entry] { entry.trigger(); });
            break;
        }
        }
    }
}

} // namespace quorb::lecture
