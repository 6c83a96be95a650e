#pragma once

#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace quorb {

// Shows a list of items as a menu at the pointer, at a given place, or at a button. Each show
// replaces the stored actions, so only the items of the last shown menu can run.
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
    // Pops the menu up with its top-left corner at `globalPos`.
    void show(const QList<Item>& items, const QPoint& globalPos);
    // Pops the menu up for `button`: at the pointer when the pointer is on the button (a click),
    // else (the keyboard) against the button, above it when `above`, else below it.
    void show(const QList<Item>& items, const QWidget* button, bool above);
    // Where `show(items, button, above)` puts a menu of `size` when the pointer is elsewhere.
    static QPoint beside(const QWidget* button, const QSize& size, bool above);
    // Runs the stored action at `tag`; an unknown tag does nothing.
    void run(int tag);

    // The menu last shown, while it is open.
    QMenu* menu() const { return m_menu; }
    qsizetype actionCount() const { return m_actions.size(); }

private:
    QMenu* build(const QList<Item>& items);

    QList<std::function<void()>> m_actions;
    QPointer<QMenu> m_menu;
};

} // namespace quorb
