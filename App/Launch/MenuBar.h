#pragma once

#include "AppModel.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace quorb {

class LectureController;
class Preferences;

// The application's menu-bar item (a tray icon) and its menu. It exists while keep-running is
// on, while Lecture is wanted, or while Lecture is allowed on a system that supports it. It is
// also where the application's phase reaches the Lecture controller.
class MenuBar : public QObject {
    Q_OBJECT
public:
    // Takes over the controller's change action.
    MenuBar(Preferences& defaults, LectureController& lecture, QObject* parent = nullptr);
    ~MenuBar() override;

    // Opens the main window; set by the root view when it is shown.
    std::function<void()> openMain;
    // Asks the application to quit; the application decides whether quitting waits.
    std::function<void()> requestQuit;

    // "quorb.keepRunning" when it holds a Boolean, else whether Lecture is wanted.
    bool keepRunning() const;
    Preferences& defaults() const { return m_defaults; }

    // Decides whether the account may use Lecture, remembers it, and refreshes the item.
    void phaseChanged(const AppModel::Phase& phase);
    // Adds or removes the item by the rules above, then lets Lecture decorate it.
    void refresh();

    // Present exactly while the item is shown.
    QSystemTrayIcon* statusItem() const { return m_statusItem.get(); }
    QMenu* menu() const { return m_menu.get(); }
    // The window's "Lecture" menu: the Lecture part of the item's menu, for desktops without a
    // tray too. Its action is visible while that part is.
    QMenu* lectureMenu() const { return m_lectureMenu.get(); }

    // The menu's actions.
    void show();
    void toggleLecture();
    void quitStandalone();
    void quit();

private:
    // Rebuilds the menus from the current state; run when they open and after every change.
    void rebuildMenu();
    void rebuildLectureMenu();
    // The Lecture part, shown while Lecture is allowed on a system that supports it.
    bool showsLecture() const;
    void addLectureItems(QMenu& menu);

    Preferences& m_defaults;
    LectureController& m_lecture;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QMenu> m_lectureMenu;
    std::unique_ptr<QSystemTrayIcon> m_statusItem;
};

} // namespace quorb
