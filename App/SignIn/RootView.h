#pragma once

#include "AppModel.h"
#include "ContinuousClock.h"
#include "Theme.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;

namespace quorb {

class MenuBar;
class QuorbModule;
class ShellView;

// The main window's content: one screen per phase of the application model, with the install
// and update cards laid over every screen. Showing it gives the menu-bar item its way back to
// the main window and starts the model.
class RootView : public QWidget {
    Q_OBJECT
public:
    // `pollSleep` is handed to the sign-in screen for its approval poll.
    RootView(AppModel& model, MenuBar& menuBar, const Theme& theme,
             SleepFn pollSleep = ContinuousClock::sleeper(), QWidget* parent = nullptr);

    // Present only when the application has an updater; handed on to the shell.
    std::function<void()> checkForUpdates;
    // Paces the shell's sessions list and the modules' sidebar pieces.
    SleepFn shellSleep = ContinuousClock::sleeper();
    // The modules the shell hosts (the application's).
    QList<const QuorbModule*> modules;

    // The signed-in screen, while it is shown.
    ShellView* shell() const;
    // A clicked social notification's link, for the shell.
    void openSocial(const QUrl& url);
    // Shows or hides the shell's sidebar. The choice lasts for the run: the shell of a later
    // sign-in starts with it.
    void toggleSidebar();
    // Whether the shell's sidebar shows now; without a shell, whether it would.
    bool sidebarShown() const;
    // The menu command that shows and hides the sidebar: checked while it shows.
    void setSidebarAction(QAction* action);

    // Lays `overlay` over the whole content, above every screen. Takes ownership.
    void setOverlay(QWidget* overlay);
    QWidget* overlay() const { return m_overlay; }

    // The screen shown now.
    QWidget* screen() const { return m_screen; }

Q_SIGNALS:
    // `sidebarShown()` changed, or a new screen came.
    void sidebarChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showPhase();
    QWidget* makeScreen(const AppModel::Phase& phase);
    // Gives `screen`'s first control the focus, unless a control of the screen has it.
    static void focusScreen(QWidget* screen);

    AppModel& m_model;
    MenuBar& m_menuBar;
    Theme m_theme;
    SleepFn m_pollSleep;
    std::optional<AppModel::Phase> m_shown;
    QPointer<QWidget> m_screen;
    QPointer<QWidget> m_overlay;
    // The user hid the sidebar, for the run.
    bool m_sidebarHidden = false;
};

} // namespace quorb
