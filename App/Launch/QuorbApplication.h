#pragma once

#include "AppModel.h"
#include "Install.h"
#include "LectureController.h"
#include "Preferences.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class QAction;
class QMainWindow;
class QWidget;

namespace quorb {

class ComposeActivity;
class InstallOverlay;
class MenuBar;
class Notifier;
class QuitPath;
class SocialWatch;
class Updater;

// The application object: it makes and owns every object that exists once (the model with its
// session, the menu-bar item, the notifier, the social watcher, the install state, the Lecture
// controller, the quit path), the main and settings windows with their menu commands, and runs
// the launch steps.
class QuorbModule;
class Registry;

class QuorbApplication : public QObject {
    Q_OBJECT
public:
    struct Parts {
        // The service session; the offline or the live one by the arguments when not given.
        std::unique_ptr<QuorbSession> session;
        // Lecture is not supported on this system unless a controller is given.
        std::unique_ptr<LectureController> lecture;
        // Ends the event loop; QCoreApplication::quit() unless given.
        std::function<void()> terminate;
        // Makes the install state; this process's when not given.
        std::function<std::unique_ptr<Install>(std::function<void()> terminate)> install;
    };

    explicit QuorbApplication(Parts parts = {}, QObject* parent = nullptr);
    ~QuorbApplication() override;

    // The session the command line and the environment ask for.
    static std::unique_ptr<QuorbSession> makeSession(const QStringList& arguments,
                                                     const QProcessEnvironment& environment);

    // Before the windows show: the notifier starts following notification clicks.
    void willFinishLaunching();
    // Shows the main window and brings the application forward, then, once its first frame is
    // painted, makes the install overlay, runs the update switches, the install checks and
    // refreshes the menu-bar item.
    void didFinishLaunching();

    // The main window's and the settings window's content. Each takes ownership.
    void setMainContent(QWidget* content);
    void setSettingsContent(QWidget* content);
    // The settings window's content, made when the window first shows.
    void setSettingsContent(std::function<QWidget*()> make);

    // Brings the main window forward; the root view may replace how (the menu-bar item's hook).
    void showMain();
    void showSettings();

    AppModel& model() const { return *m_model; }
    MenuBar& menuBar() const { return *m_menuBar; }
    Notifier& notifier() const { return *m_notifier; }
    SocialWatch& socialWatch() const { return *m_socialWatch; }
    Install& install() const { return *m_install; }
    ComposeActivity& drafts() const { return *m_drafts; }
    // None when this build has no updater.
    Updater* updater() const { return m_updater.get(); }
    LectureController& lecture() const { return *m_lecture; }
    QuitPath& quitPath() const { return *m_quit; }
    Preferences& defaults() { return m_defaults; }
    // The feature modules, in sidebar order, for the application's life.
    const QList<const QuorbModule*>& modules() const;
    QMainWindow* mainWindow() const { return m_main.get(); }
    QWidget* settingsWindow() const { return m_settings.get(); }

    QAction* checkForUpdatesAction() const { return m_checkForUpdates; }
    QAction* signOutAction() const { return m_signOut; }
    QAction* settingsAction() const { return m_settingsAction; }
    QAction* quitAction() const { return m_quitAction; }
    // "Show Sidebar": checkable, F9; the main content makes it work.
    QAction* sidebarAction() const { return m_sidebar; }

Q_SIGNALS:
    // A click on a social notification: the shell opens the link.
    void openSocial(const QUrl& url);

private:
    void finishLaunching();
    void buildWindows();
    void buildCommands();
    void lastWindowClosed();
    void phaseChanged();

    Preferences m_defaults;
    // Outlives every window that hosts a module.
    std::unique_ptr<Registry> m_registry;
    std::unique_ptr<LectureController> m_lecture;
    std::unique_ptr<QuitPath> m_quit;
    std::unique_ptr<Updater> m_updater;
    std::unique_ptr<ComposeActivity> m_drafts;
    std::unique_ptr<Install> m_install;
    std::unique_ptr<Notifier> m_notifier;
    std::unique_ptr<SocialWatch> m_socialWatch;
    std::unique_ptr<MenuBar> m_menuBar;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<QMainWindow> m_main;
    std::unique_ptr<QWidget> m_settings;
    InstallOverlay* m_overlay = nullptr;
    std::function<QWidget*()> m_makeSettings;

    QAction* m_checkForUpdates = nullptr;
    QAction* m_signOut = nullptr;
    QAction* m_settingsAction = nullptr;
    QAction* m_quitAction = nullptr;
    QAction* m_sidebar = nullptr;
};

} // namespace quorb
