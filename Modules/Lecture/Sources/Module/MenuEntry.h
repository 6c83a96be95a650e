#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

class QMenu;

namespace quorb::lecture {

// One item of a menu as plain data, so a menu can be built, read and tested without a tray;
// `addTo` turns a list of them into QActions.
struct MenuEntry {
    enum class Kind { action, info, separator, submenu };

    Kind kind = Kind::action;
    QString title;
    bool enabled = true;
    // Checkable items show a check mark when checked.
    bool checkable = false;
    bool checked = false;
    // What the action works on: an id, a mode, a pair of ids, a cluster id.
    QVariant data;
    // An index into a list the menu kept from this build; -1 when unused.
    int tag = -1;
    QKeySequence shortcut;
    int indent = 0;
    QString toolTip;
    // Run when the item is chosen, with the item.
    std::function<void(const MenuEntry&)> action;
    QList<MenuEntry> items; // of a submenu

    static MenuEntry separator();
    // Greyed text that cannot be picked.
    static MenuEntry info(const QString& title);
    static MenuEntry submenu(const QString& title, QList<MenuEntry> items, bool enabled = true);

    // Runs the action, as choosing the item does.
    void trigger() const;

    // Appends the entries to `menu`; submenus become menus owned by `menu`. Titles are plain
    // text: an "&" shows as itself, not as a mnemonic.
    static void addTo(QMenu& menu, const QList<MenuEntry>& entries);
};

} // namespace quorb::lecture
