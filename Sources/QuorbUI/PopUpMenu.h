#pragma once

#include <QList>
#include <QMenu>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace quorb {

// Shows a list of items as a menu at the pointer. Each show replaces the stored actions, so only
// the items of the last shown menu can run.
class PopUpMenu : public QObject {
    Q_OBJECT
public:
    struct Item {
        // "-" makes a separator.
        QString title;
        // None: the item is shown disabled.
        std::function<void()> action;
    };

    using QObject::QObject;
    ~PopUpMenu() override;

    // Pops the menu up at the pointer and returns at once; the chosen item's action runs when
    // it is triggered.
    void show(const QList<Item>& items);
    // The colours of the menus shown from now on; none: the application's.
    void setPalette(std::optional<QPalette> palette) { m_palette = std::move(palette); }
    // Runs the stored action at `tag`; an unknown tag does nothing.
    void run(int tag);

    // The menu last shown, while it is open.
    QMenu* menu() const { return m_menu; }
    qsizetype actionCount() const { return m_actions.size(); }

private:
    QList<std::function<void()>> m_actions;
    QPointer<QMenu> m_menu;
    std::optional<QPalette> m_palette;
};

} // namespace quorb
