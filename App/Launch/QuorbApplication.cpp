#include "QuorbApplication.h"

#include "Accessibility.h"
#include "AppStyle.h"
#include "ComposeActivity.h"
#include "DeskModule.h"
#include "Install.h"
#include "InstallOverlay.h"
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
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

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

// Where `frame` goes to lie inside `room`: moved as little as it takes, its top left kept inside
// when it is the larger.
QPoint keptInside(const QRect& frame, const QRect& room) {
    return {std::clamp(frame.left(), room.left(),
                       std::max(room.left(), room.right() + 1 - frame.width())),
            std::clamp(frame.top(), room.top(),
                       std::max(room.top(), room.bottom() + 1 - frame.height()))};
}

// Where `window` opens centred over `over`, kept on the screen that shows `over`.
QPoint placedOver(QWidget& window, const QWidget& over) {
    window.adjustSize();
    QRect frame(QPoint(), window.frameGeometry().size().expandedTo(window.size()));
    frame.moveCenter(over.frameGeometry().center());
    if (const QScreen* screen = over.screen())
        return keptInside(frame, screen->availableGeometry());
    return frame.topLeft();
}

// Brings a window whose frame runs past its screen's work area inside it, shrinking it as far as
// its minimum size allows: the size it opens at leaves out the desktop's frame, which is only
// known once the window is shown.
void fitFrameToScreen(QWidget& window) {
    const QScreen* screen = window.screen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    const QRect frame = window.frameGeometry();
    if (room.contains(frame))
        return;
    const QSize margins = frame.size() - window.size();
    const QSize size =
        window.size().boundedTo(room.size() - margins).expandedTo(window.minimumSize());
    if (size != window.size())
        window.resize(size);
    const QPoint place = keptInside(QRect(frame.topLeft(), size + margins), room);
    if (place != frame.topLeft())
        window.move(place);
}

// Runs a step once a window has shown its first frame: after Qt has handled the window's first
// exposure, which paints it, or after a short wait should no exposure come.
class AfterFirstFrame : public QObject {
public:
    AfterFirstFrame(QWindow* window, std::function<void()> step)
        : QObject(window)
        , m_step(std::move(step)) {
        window->installEventFilter(this);
        QTimer::singleShot(500, this, &AfterFirstFrame::run);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, &AfterFirstFrame::run);
        }
        return false;
    }

private:
    void run() {
        if (!m_step)
            return;
        const std::function<void()> step = std::move(m_step);
        m_step = nullptr;
        deleteLater();
        step();
    }

    std::function<void()> m_step;
};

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
    m_main->setMinimumSize(640, 480);
    // A screen smaller than the default size (a 768-line laptop) gets a window that fits it.
    QSize size(960, 820);
    if (const QScreen* screen = m_main->screen())
        size = size.boundedTo(screen->availableGeometry().size());
    m_main->resize(size.expandedTo(m_main->minimumSize()));
    QWidget* holder = makeHolder();
    m_main->setCentralWidget(holder);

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
    m_sidebar = view->addAction(QStringLiteral("Toggle Sidebar"));
    // Control-Command-S, in Qt's names for those keys.
    m_sidebar->setShortcut(QKeySequence(Qt::META | Qt::CTRL | Qt::Key_S));
    connect(m_sidebar, &QAction::triggered, this, [this] {
        if (toggleSidebar)
            toggleSidebar();
    });

    // The settings window answers the same application-wide shortcuts, and closes with Escape
    // and Ctrl+W as such windows do on Linux desktops.
    m_settings->addAction(m_settingsAction);
    m_settings->addAction(m_quitAction);
    auto* closeSettings = new QAction(QStringLiteral("Close"), m_settings.get());
    closeSettings->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    closeSettings->setShortcutContext(Qt::WindowShortcut);
    connect(closeSettings, &QAction::triggered, this, [this] {
        m_settings->close();
        // The keyboard goes back to the main window, as a window manager would hand it.
        if (m_main->isVisible() && !m_main->isMinimized())
            m_main->activateWindow();
    });
    m_settings->addAction(closeSettings);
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
    if (QWindow* window = m_main->windowHandle())
        new AfterFirstFrame(window, [this] { finishLaunching(); });
    else
        finishLaunching();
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
    if (!m_settings->isVisible())
        m_settings->move(placedOver(*m_settings, *m_main));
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
