#include "MenuBar.h"

#include "LectureController.h"
#include "Logging.h"
#include "Preferences.h"
#include "QuorbMark.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

namespace quorb {

namespace {

const QString keepRunningKey = QStringLiteral("quorb.keepRunning");
const QString allowedKey = QStringLiteral("quorb.lecture.allowed");

// Lecture is open to admins and to accounts whose apps include it.
bool lectureAvailable(const Account& account) {
    if (account.flags.value(QStringLiteral("admin"), false))
        return true;
    return account.apps.contains(QStringLiteral("lecture"));
}

// Takes every item out of `menu`; those it owns go once the event loop is back, since the menu
// may be rebuilt by the very item being chosen (while its dialog is up, say).
void empty(QMenu& menu) {
    const QList<QAction*> actions = menu.actions();
    for (QAction* action : actions) {
        menu.removeAction(action);
        if (action->parent() == &menu)
            action->deleteLater();
    }
}

} // namespace

MenuBar::MenuBar(Preferences& defaults, LectureController& lecture, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_lecture(lecture)
    , m_menu(std::make_unique<QMenu>())
    , m_lectureMenu(std::make_unique<QMenu>(QStringLiteral("Lecture"))) {
    requestQuit = [] { QCoreApplication::quit(); };
    // Tray menus on Linux often never report that they open, so the menu is also rebuilt
    // after every change; rebuilding on opening covers the rest.
    connect(m_menu.get(), &QMenu::aboutToShow, this, &MenuBar::rebuildMenu);
    connect(m_lectureMenu.get(), &QMenu::aboutToShow, this, &MenuBar::rebuildLectureMenu);
    QPointer<MenuBar> self(this);
    m_lecture.setOnChange([self] {
        if (self)
            self->refresh();
    });
    rebuildMenu();
}

MenuBar::~MenuBar() {
    m_lecture.setOnChange([] {});
}

bool MenuBar::keepRunning() const {
    return m_defaults.boolValue(keepRunningKey).value_or(m_lecture.isWanted());
}

void MenuBar::phaseChanged(const AppModel::Phase& phase) {
    bool allowed = false;
    switch (phase.kind()) {
    case AppModel::Phase::Kind::signedIn:
        allowed = lectureAvailable(*phase.account());
        m_defaults.setValue(allowedKey, allowed);
        break;
    case AppModel::Phase::Kind::signedOut:
        m_defaults.setValue(allowedKey, false);
        break;
    case AppModel::Phase::Kind::checking:
    case AppModel::Phase::Kind::loading:
        allowed = m_defaults.boolValue(allowedKey).value_or(false);
        break;
    }
    m_lecture.setAllowed(allowed);
    refresh();
}

void MenuBar::refresh() {
    const bool wanted =
        keepRunning() || m_lecture.isWanted() || (m_lecture.allowed() && m_lecture.isSupported());
    if (wanted && !m_statusItem) {
        m_statusItem = std::make_unique<QSystemTrayIcon>();
        // The brand mark in one colour, as panels draw their items in the text colour.
        m_statusItem->setIcon(
            QuorbMark::templateIcon(QGuiApplication::palette().color(QPalette::WindowText)));
        m_statusItem->setContextMenu(m_menu.get());
        // A click on the item itself brings the window forward, as Linux panels expect;
        // the menu opens from the context click.
        connect(m_statusItem.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger)
                        show();
                });
        m_statusItem->show();
        qCInfo(lectureLog, "menu-bar item: added (keep running %s)",
               keepRunning() ? "true" : "false");
    } else if (!wanted && m_statusItem) {
        m_statusItem->hide();
        m_statusItem.reset();
        qCInfo(lectureLog, "menu-bar item: removed");
    }
    if (m_statusItem)
        m_lecture.decorate(*m_statusItem);
    rebuildMenu();
}

bool MenuBar::showsLecture() const {
    return m_lecture.allowed() && m_lecture.isSupported();
}

void MenuBar::addLectureItems(QMenu& menu) {
    if (m_lecture.isNew())
        menu.addAction(QStringLiteral("Lecture is here; turn it on"))->setEnabled(false);
    QAction* toggle = menu.addAction(QStringLiteral("Lecture"), this, &MenuBar::toggleLecture);
    toggle->setCheckable(true);
    toggle->setChecked(m_lecture.isOn());
    if (m_lecture.isOn() && m_lecture.standaloneOpen()) {
        menu.addAction(LectureController::standaloneLine())->setEnabled(false);
        menu.addAction(QStringLiteral("Quit Tembrel"), this, &MenuBar::quitStandalone);
    }
    m_lecture.addMenuItems(menu);
}

void MenuBar::rebuildMenu() {
    QMenu& menu = *m_menu;
    empty(menu);
    menu.addAction(QStringLiteral("Show quorb"), this, &MenuBar::show);
    if (showsLecture()) {
        menu.addSeparator();
        addLectureItems(menu);
    }
    menu.addSeparator();
    QAction* quitAction = menu.addAction(QStringLiteral("Quit quorb"), this, &MenuBar::quit);
    quitAction->setShortcut(QKeySequence::Quit);
    rebuildLectureMenu();
}

void MenuBar::rebuildLectureMenu() {
    QMenu& menu = *m_lectureMenu;
    empty(menu);
    const bool shown = showsLecture();
    menu.menuAction()->setVisible(shown);
    if (shown)
        addLectureItems(menu);
}

void MenuBar::show() {
    if (openMain) {
        // A copy: showing the window sets the hook anew while this call runs.
        const auto open = openMain;
        open();
        return;
    }
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window->windowType() != Qt::Window || window == m_menu.get())
            continue;
        window->show();
        window->raise();
        window->activateWindow();
        return;
    }
}

void MenuBar::toggleLecture() {
    m_lecture.setOn(!m_lecture.isOn());
}

void MenuBar::quitStandalone() {
    m_lecture.quitStandalone();
}

void MenuBar::quit() {
    if (requestQuit)
        requestQuit();
}

} // namespace quorb
