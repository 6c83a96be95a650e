#include "QuorbApplication.h"

#include "Accessibility.h"
#include "AppStyle.h"
#include "CloseKeys.h"
#include "ComposeActivity.h"
#include "DeskModule.h"
#include "Install.h"
#include "InstallOverlay.h"
#include "KeptInside.h"
#include "LectureModule.h"
#include "MenuBar.h"
#include "MessagesModule.h"
#include "MockSession.h"
#include "ModuleController.h"
#include "Notifier.h"
#include "QuitPath.h"
#include "Registry.h"
#include "SocialWatch.h"
#include "SystemTray.h"
#include "Theme.h"
#include "Updater.h"

#include "LiveSession.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSessionManager>
#include <QVBoxLayout>

namespace quorb {

namespace {

// A window's content area that holds one replaceable widget.
QWidget* makeHolder() {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return holder;
}

void replaceContent(QWidget* holder, QWidget* content) {
    auto* layout = holder->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    layout->addWidget(content);
}

} // namespace

QuorbApplication::QuorbApplication(Parts parts, QObject* parent)
    : QObject(parent)
    , m_registry(std::make_unique<Registry>())
    , m_lecture(parts.lecture ? std::move(parts.lecture)
                              : std::make_unique<lecture::LectureController>(m_defaults))
    , m_quit(std::make_unique<QuitPath>(*m_lecture, std::move(parts.terminate)))
    , m_updater(makeUpdater())
    , m_drafts(std::make_unique<ComposeActivity>()) {
    Accessibility::install();
    // The look before the first window: every window, menu, tooltip and dialog made from here on
    // takes it, whatever the desktop's colour scheme.
    AppStyle::apply(Theme::standard());
    // A relaunch after a move quits through the same path as everything else.
    auto terminate = [quit = m_quit.get()] { quit->request(); };
    if (parts.install) {
        m_install = parts.install(terminate);
    } else {
        Install::Options options = Install::Options::current();
        options.terminate = terminate;
        m_install = std::make_unique<Install>(std::move(options));
    }

    if (m_updater) {
        m_updater->setWillInstallOnQuit(
            [install = m_install.get()](const QString& version, Updater::InstallAction action) {
                return install->staged(version, std::move(action));
            });
    }

    // Messages raises the shared draft flag while its composer holds text.
    if (const auto* messages = messages::MessagesModule::find(m_registry->modules()))
        messages->setDrafts(m_drafts.get());

    m_notifier = std::make_unique<Notifier>();
    if (const auto* desk = desk::DeskModule::find(m_registry->modules())) {
        desk->setNotifier(m_notifier.get());
        desk->setComposeActivity(m_drafts.get());
    }
    if (auto* lecture = qobject_cast<lecture::LectureController*>(m_lecture.get())) {
        if (const auto* module = lecture::LectureModule::find(m_registry->modules()))
            module->setController(lecture);
        lecture->setNotify([notifier = m_notifier.get()](const QString& identifier,
                                                         const QString& title,
                                                         const QString& body) {
            notifier->lecture(identifier, title, body);
        });
    }
    m_socialWatch = std::make_unique<SocialWatch>();
    connect(m_socialWatch.get(), &SocialWatch::socialCount, m_notifier.get(),
            &Notifier::socialCount);
    connect(m_socialWatch.get(), &SocialWatch::social, m_notifier.get(), &Notifier::social);
    connect(m_notifier.get(), &Notifier::activateRequested, this, &QuorbApplication::showMain);
    connect(m_notifier.get(), &Notifier::openSocial, this, &QuorbApplication::openSocial);

    m_menuBar = std::make_unique<MenuBar>(m_defaults, *m_lecture);
    m_menuBar->requestQuit = [quit = m_quit.get()] { quit->request(); };

    AppModel::Effects effects;
    effects.menuBar = [menuBar = m_menuBar.get()](const AppModel::Phase& phase) {
        menuBar->phaseChanged(phase);
    };
    effects.signedOut = [registry = m_registry.get()] {
        for (const QuorbModule* module : registry->modules())
            module->signedOut();
    };
    effects.startSocialWatch = [watch = m_socialWatch.get()](QuorbSession& session) {
        watch->start(&session);
    };
    effects.stopSocialWatch = [watch = m_socialWatch.get()] { watch->stop(); };
    effects.socialCount = [notifier = m_notifier.get()](int count) {
        notifier->socialCount(count);
    };
    std::unique_ptr<QuorbSession> session =
        parts.session
            ? std::move(parts.session)
            : makeSession(QCoreApplication::arguments(), QProcessEnvironment::systemEnvironment());
    m_model = std::make_unique<AppModel>(std::move(session), std::move(effects));
    connect(m_model.get(), &AppModel::phaseChanged, this, &QuorbApplication::phaseChanged);

    buildWindows();
    buildCommands();
    // A quit that waits for Lecture says so whichever screen the window shows; the Lecture
    // screen says what it still finishes.
    connect(m_quit.get(), &QuitPath::waitingForLecture, this, [this] {
        if (m_main)
            m_main->setWindowTitle(QStringLiteral("quorb — quitting…"));
    });

    // Qt would quit on its own when the last window closes; the rule here decides instead.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    connect(qApp, &QGuiApplication::lastWindowClosed, this, &QuorbApplication::lastWindowClosed);
#ifndef QT_NO_SESSIONMANAGER
    // The desktop session is ending: quit like any other request, after Lecture's shutdown.
    connect(qApp, &QGuiApplication::commitDataRequest, m_quit.get(),
            [quit = m_quit.get()](QSessionManager&) { quit->request(); });
#endif
}

QuorbApplication::~QuorbApplication() {
    // The windows hold views of the model and the menu-bar item: they go first.
    m_settings.reset();
    m_main.reset();
}

const QList<const QuorbModule*>& QuorbApplication::modules() const {
    return m_registry->modules();
}

std::unique_ptr<QuorbSession>
QuorbApplication::makeSession(const QStringList& arguments,
                              const QProcessEnvironment& environment) {
    if (AppModel::wantsMock(arguments, environment))
        return std::make_unique<MockSession>(QSet<QString>{QStringLiteral("desk")});
    return std::make_unique<LiveSession>();
}

void QuorbApplication::buildWindows() {
    m_main = std::make_unique<QMainWindow>();
    m_main->setObjectName(QStringLiteral("main"));
    m_main->setWindowTitle(QStringLiteral("quorb"));
    // With the desktop's title bar and borders it fits the smallest screen.
    m_main->setMinimumSize(smallestScreen - largestFrame);
    // A screen smaller than the default size (a 768-line laptop) gets a window that fits it, frame
    // included, from its first frame on.
    QSize size(960, 820);
    if (const QScreen* screen = m_main->screen())
        size = size.boundedTo(screen->availableGeometry().size() - largestFrame);
    m_main->resize(size.expandedTo(m_main->minimumSize()));
    QWidget* holder = makeHolder();
    m_main->setCentralWidget(holder);
    // Every other window opens on the main window's screen.
    setMainWindow(m_main.get());

    m_settings = std::make_unique<QWidget>();
    m_settings->setObjectName(QStringLiteral("settings"));
    m_settings->setWindowTitle(QStringLiteral("Settings"));
    auto* layout = new QVBoxLayout(m_settings.get());
    layout->setContentsMargins(0, 0, 0, 0);
}

void QuorbApplication::buildCommands() {
    QMenu* app = m_main->menuBar()->addMenu(QStringLiteral("quorb"));
    m_checkForUpdates = app->addAction(QStringLiteral("Check for Updates…"));
    m_checkForUpdates->setEnabled(m_updater != nullptr);
    connect(m_checkForUpdates, &QAction::triggered, this, [this] {
        if (m_updater)
            m_updater->checkForUpdates();
    });
    app->addSeparator();
    m_settingsAction = app->addAction(QStringLiteral("Settings…"));
    // Qt names no settings key outside macOS; Ctrl+, is the usual one on Linux desktops.
    m_settingsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_settingsAction->setMenuRole(QAction::PreferencesRole);
    connect(m_settingsAction, &QAction::triggered, this, &QuorbApplication::showSettings);
    m_signOut = app->addAction(QStringLiteral("Sign Out"));
    m_signOut->setMenuRole(QAction::NoRole);
    connect(m_signOut, &QAction::triggered, m_model.get(), &AppModel::signOut);
    app->addSeparator();
    m_quitAction = app->addAction(QStringLiteral("Quit quorb"));
    m_quitAction->setShortcut(QKeySequence::Quit);
    m_quitAction->setShortcutContext(Qt::ApplicationShortcut);
    m_quitAction->setMenuRole(QAction::QuitRole);
    connect(m_quitAction, &QAction::triggered, m_quit.get(), &QuitPath::request);

    QMenu* view = m_main->menuBar()->addMenu(QStringLiteral("View"));
    // Checked while the sidebar shows. F9 is the desktops' key for a side pane; Control-Command-S,
    // in Qt's names for those keys, works too.
    m_sidebar = view->addAction(QStringLiteral("Show Sidebar"));
    m_sidebar->setCheckable(true);
    m_sidebar->setChecked(true);
    m_sidebar->setShortcuts(
        {QKeySequence(Qt::Key_F9), QKeySequence(Qt::META | Qt::CTRL | Qt::Key_S)});

    // Lecture's menu, the same as the tray item's Lecture part: desktops without a tray reach
    // classes, voices and questions here.
    m_main->menuBar()->addMenu(m_menuBar->lectureMenu());

    // The settings window answers the same application-wide shortcuts, and closes with Escape
    // and Ctrl+W.
    m_settings->addAction(m_settingsAction);
    m_settings->addAction(m_quitAction);
    CloseKeys::install(m_settings.get());
    phaseChanged();
}

void QuorbApplication::phaseChanged() {
    m_signOut->setEnabled(m_model->phase().is(AppModel::Phase::Kind::signedIn));
}

void QuorbApplication::willFinishLaunching() {
    m_notifier->start();
}

void QuorbApplication::didFinishLaunching() {
    // A regular application with a window and a menu bar: shown and brought forward. The rest
    // shows nothing in the first frame, so it waits until that frame is painted.
    showMain();
    afterFirstFrame(*m_main, [this] { finishLaunching(); });
}

void QuorbApplication::finishLaunching() {
    fitFrameToScreen(*m_main);
    // The install overlay shows nothing until the install state asks for it, which the launch
    // checks below are the first to do: it is made here, after the first frame.
    if (!m_overlay) {
        m_overlay =
            new InstallOverlay(m_main->centralWidget(), *m_install, *m_drafts, Theme::standard());
    }
    // Update switches: this build has no updater (makeUpdater() gives none), so nothing to set.
    if (m_updater) {
        if (!m_defaults.boolValue(QStringLiteral("quorb.silentUpdates")).value_or(false)) {
            m_updater->setAutomaticallyChecksForUpdates(true);
            m_updater->setAutomaticallyDownloadsUpdates(true);
            m_defaults.setValue(QStringLiteral("quorb.silentUpdates"), true);
        }
        m_updater->checkForUpdatesInBackground();
    }
    m_install->launch();
    // The sound server is asked about Lecture's audio inputs only now, before the menu-bar item
    // first decides whether it shows.
    if (auto* lecture = qobject_cast<lecture::LectureController*>(m_lecture.get()))
        lecture->checkSystem();
    m_menuBar->refresh();
}

void QuorbApplication::setMainContent(QWidget* content) {
    replaceContent(m_main->centralWidget(), content);
}

void QuorbApplication::setSettingsContent(QWidget* content) {
    m_makeSettings = nullptr;
    replaceContent(m_settings.get(), content);
}

void QuorbApplication::setSettingsContent(std::function<QWidget*()> make) {
    m_makeSettings = std::move(make);
}

void QuorbApplication::showMain() {
    if (m_main->isMinimized())
        m_main->showNormal();
    else
        m_main->show();
    m_main->raise();
    m_main->activateWindow();
}

void QuorbApplication::showSettings() {
    if (m_makeSettings) {
        const std::function<QWidget*()> make = std::move(m_makeSettings);
        m_makeSettings = nullptr;
        replaceContent(m_settings.get(), make());
    }
    // It opens over the main window, as far as the screen allows; once open it stays where the
    // user puts it.
    if (!m_settings->isVisible()) {
        m_settings->adjustSize();
        keptInside(*m_settings, m_main.get());
    }
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
}

void QuorbApplication::lastWindowClosed() {
    if (QuitPath::quitsWithLastWindow(m_menuBar->keepRunning(), m_lecture->isWanted(),
                                      SystemTray::available()))
        m_quit->request();
}

} // namespace quorb
