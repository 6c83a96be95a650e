#include "Accessibility.h"
#include "AppModel.h"
#include "AsyncTest.h"
#include "DeskSessions.h"
#include "DeskSessionsSection.h"
#include "FakeLecture.h"
#include "ManualSleep.h"
#include "MessagesView.h"
#include "MockSession.h"
#include "QuorbApplication.h"
#include "Registry.h"
#include "RootView.h"
#include "ServiceStandIn.h"
#include "ShellView.h"
#include "SidebarRow.h"
#include "StandInDeskSidebar.h"
#include "StandInSession.h"
#include "TempInstall.h"
#include "TestHome.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quorb;
using quorb::test::ManualSleep;
using quorb::test::spinUntil;

namespace {

QJsonObject agentSession(const char* name, const char* role, const char* state,
                         const char* lead = nullptr) {
    QJsonObject out{{"name", name}, {"role", role}, {"desk", false}, {"state", state}};
    if (lead)
        out.insert("lead", lead);
    return out;
}

// A shell signed in to the stand-in, in an active window.
struct KeyboardShell {
    standin::ServiceStandIn standIn;
    ManualSleep sleep;
    std::unique_ptr<AppModel> model;
    Registry registry;
    QWidget window;
    ShellView* shell = nullptr;

    bool start(QJsonArray sessions) {
        Accessibility::install();
        quorb::test::TestHome::reset();
        if (!standIn.start())
            return false;
        standIn.part<standin::StandInDeskSidebar>().sessions = std::move(sessions);
        model =
            std::make_unique<AppModel>(standin::signedInSession(standIn, QStringLiteral("ada"),
                                                                quorb::test::TestHome::tokenFile()),
                                       AppModel::Effects{});
        shell = new ShellView(*model,
                              Account(QStringLiteral("ada"), QStringLiteral("Ada"), {},
                                      QSet<QString>{QStringLiteral("desk")}),
                              {}, Theme::standard(),
                              ShellServices{sleep.fn(), registry.modules(), nullptr}, &window);
        (new QVBoxLayout(&window))->addWidget(shell);
        window.resize(900, 640);
        window.show();
        QApplication::setActiveWindow(&window);
        return QTest::qWaitForWindowActive(&window) &&
               spinUntil([&] { return section().sessions().list().size() == 3; });
    }
    desk::DeskSessionsSection& section() {
        return *shell->sidebar()->findChild<desk::DeskSessionsSection*>();
    }
    SidebarRow* row(const QString& name) {
        for (SidebarRow* r : shell->rows()) {
            if (r->text() == name)
                return r;
        }
        return nullptr;
    }
    // The next poll brings `sessions`.
    bool poll(QJsonArray sessions) {
        standIn.part<standin::StandInDeskSidebar>().sessions = sessions;
        const qsizetype size = sessions.size();
        sleep.release();
        return spinUntil([&] { return section().sessions().list().size() == size; });
    }
};

// The application on the offline session as main() builds it, signed in, its main window active.
struct SignedInWindow {
    std::unique_ptr<QuorbApplication> app;
    RootView* root = nullptr;

    bool start(const QSize& size) {
        Accessibility::install();
        quorb::test::TestHome::reset();
        QuorbApplication::Parts parts;
        parts.session = std::make_unique<MockSession>(QSet<QString>{QStringLiteral("desk")});
        parts.lecture = std::make_unique<quorb::test::FakeLecture>();
        parts.terminate = [] {};
        parts.install = quorb::test::tempInstall;
        app = std::make_unique<QuorbApplication>(std::move(parts));
        root = new RootView(app->model(), app->menuBar(), Theme::standard());
        root->modules = app->modules();
        root->setSidebarAction(app->sidebarAction());
        app->setMainContent(root);
        app->mainWindow()->resize(size);
        app->showMain();
        app->model().load();
        QApplication::setActiveWindow(app->mainWindow());
        return QTest::qWaitForWindowActive(app->mainWindow()) &&
               spinUntil([&] { return root->shell() && root->shell()->isVisible(); });
    }
    ShellView& shell() const { return *root->shell(); }
    SidebarRow* row(const QString& name) const {
        for (SidebarRow* r : shell().rows()) {
            if (r->text() == name)
                return r;
        }
        return nullptr;
    }
    // A key as the user presses it: to whatever has the focus.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : app->mainWindow(), Qt::Key(key), modifiers);
        QCoreApplication::processEvents();
    }
    void resize(int width) const {
        app->mainWindow()->resize(width, app->mainWindow()->height());
        QCoreApplication::processEvents();
    }
};

// The keyboard's focus is on a control the user can see.
void expectFocusShown() {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(focus->isVisible()) << focus->metaObject()->className();
}

// The focus is in what the detail column shows.
bool focusInDetail(const ShellView& shell) {
    QWidget* focus = QApplication::focusWidget();
    return focus && (focus == shell.detail() || shell.detail()->isAncestorOf(focus));
}

} // namespace

// F9 and the View menu's "Show Sidebar" show and hide the sidebar; where the window is too
// narrow for it beside Messages it folds away, and F9 lays it over the detail column, on the
// selected row, until a row is picked, Escape or a click beside it. The check mark follows what
// shows, and the focus is never left on a control out of sight.
TEST(ShellKeyboard, F9AndTheViewMenuShowTheSidebarAlsoWhereItFoldedAway) {
    SignedInWindow w;
    ASSERT_TRUE(w.start(QSize(1000, 640)));
    QAction* action = w.app->sidebarAction();
    EXPECT_EQ(action->text(), QStringLiteral("Show Sidebar"));
    EXPECT_TRUE(action->isCheckable());
    EXPECT_EQ(action->shortcut(), QKeySequence(Qt::Key_F9));
    EXPECT_TRUE(action->isChecked());
    // A screen reader reads a named item that can be checked, and whether it is.
    QMenu* view = nullptr;
    for (QAction* menu : w.app->mainWindow()->menuBar()->actions()) {
        if (menu->text() == QLatin1String("View"))
            view = menu->menu();
    }
    ASSERT_NE(view, nullptr);
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(menu, nullptr);
    QAccessibleInterface* item = menu->child(int(view->actions().indexOf(action)));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(QAccessible::Name), QStringLiteral("Show Sidebar"));
    EXPECT_TRUE(item->state().checkable);
    EXPECT_TRUE(item->state().checked);

    ShellView& shell = w.shell();
    SidebarRow* desk = w.row(QStringLiteral("Desk"));
    ASSERT_NE(desk, nullptr);
    desk->setFocus(Qt::TabFocusReason);
    w.press(Qt::Key_F9);
    EXPECT_TRUE(shell.sidebarHidden());
    EXPECT_FALSE(shell.sidebar()->isVisible());
    EXPECT_FALSE(action->isChecked());
    EXPECT_FALSE(item->state().checked);
    expectFocusShown();
    w.press(Qt::Key_F9);
    EXPECT_TRUE(shell.sidebar()->isVisible());
    EXPECT_TRUE(action->isChecked());

    // Messages picked from the keyboard in a window tiled to half a 1366 screen: no room for the
    // sidebar, which folds away; the focus goes into Messages.
    w.resize(683);
    EXPECT_TRUE(shell.sidebar()->isVisible()) << "Desk has the room";
    SidebarRow* messages = w.row(QStringLiteral("Messages"));
    ASSERT_NE(messages, nullptr);
    messages->setFocus(Qt::TabFocusReason);
    w.press(Qt::Key_Space);
    EXPECT_EQ(shell.selected(), QStringLiteral("messages"));
    EXPECT_TRUE(shell.sidebarFolded());
    EXPECT_FALSE(shell.sidebar()->isVisible());
    EXPECT_FALSE(action->isChecked());
    expectFocusShown();
    EXPECT_TRUE(focusInDetail(shell));
    auto* screen = qobject_cast<messages::MessagesView*>(shell.detail());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return screen->row(QStringLiteral("conv:c1")) != nullptr; }));
    QWidget* before = screen->row(QStringLiteral("conv:c1"));
    before->setFocus(Qt::TabFocusReason);

    // F9 lays it over Messages, which keeps the window's width, with the focus on its row.
    w.press(Qt::Key_F9);
    EXPECT_TRUE(shell.sidebarOver());
    EXPECT_TRUE(shell.sidebar()->isVisible());
    EXPECT_TRUE(action->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), messages);
    EXPECT_EQ(shell.detail()->width(), shell.width());
    EXPECT_EQ(shell.sidebar()->geometry(), QRect(0, 0, ShellView::sidebarIdeal, shell.height()));
    // Escape puts it away and gives the focus back.
    w.press(Qt::Key_Escape);
    EXPECT_FALSE(shell.sidebar()->isVisible());
    EXPECT_FALSE(action->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), before);

    // The menu item does what F9 does; a click beside the sidebar puts it away.
    action->trigger();
    ASSERT_TRUE(shell.sidebarOver());
    const QPoint beside(shell.width() - 20, shell.height() / 2);
    QWidget* scrim = shell.childAt(beside);
    ASSERT_NE(scrim, nullptr);
    QTest::mouseClick(scrim, Qt::LeftButton, {}, scrim->mapFrom(&shell, beside));
    QCoreApplication::processEvents();
    EXPECT_FALSE(shell.sidebarOver());
    EXPECT_FALSE(shell.sidebar()->isVisible());
    expectFocusShown();

    // Tab out of it puts it away too.
    w.press(Qt::Key_F9);
    ASSERT_TRUE(shell.sidebarOver());
    for (int i = 0; i < 40 && shell.sidebarOver(); ++i)
        w.press(Qt::Key_Tab);
    EXPECT_FALSE(shell.sidebarOver());
    expectFocusShown();
    EXPECT_TRUE(focusInDetail(shell));

    // Desk picked from it: the overlay goes, and Desk has room for the sidebar beside it.
    w.press(Qt::Key_F9);
    ASSERT_EQ(QApplication::focusWidget(), messages);
    desk->setFocus(Qt::TabFocusReason);
    w.press(Qt::Key_Space);
    EXPECT_EQ(shell.selected(), QStringLiteral("desk"));
    EXPECT_FALSE(shell.sidebarOver());
    EXPECT_TRUE(shell.sidebar()->isVisible());
    EXPECT_TRUE(action->isChecked());
    expectFocusShown();

    // Hidden on Desk, folded on Messages, and wide again: it stays hidden, as the user left it.
    action->trigger();
    EXPECT_TRUE(shell.sidebarHidden());
    shell.select(QStringLiteral("messages"));
    w.resize(1200);
    EXPECT_FALSE(shell.sidebar()->isVisible());
    EXPECT_FALSE(action->isChecked());
    // Shown again where it fits: the focus was elsewhere and stays there.
    w.press(Qt::Key_F9);
    EXPECT_TRUE(shell.sidebar()->isVisible());
    EXPECT_FALSE(shell.sidebarOver());
    // Narrowed with the focus in it: it folds away and the focus goes to Messages.
    messages->setFocus(Qt::TabFocusReason);
    w.resize(700);
    EXPECT_FALSE(shell.sidebar()->isVisible());
    expectFocusShown();
    EXPECT_TRUE(focusInDetail(shell));
}

// The sessions list is polled every 30 seconds: a row that stays is the same row, so the
// keyboard's focus stays on it, and a focused row that goes hands the focus to its neighbour.
TEST(ShellKeyboard, SessionRowsOutliveThePollsAndKeepTheFocus) {
    KeyboardShell k;
    ASSERT_TRUE(k.start(QJsonArray{agentSession("lead", "lead", "working"),
                                   agentSession("two", "worker", "idle", "lead"),
                                   agentSession("old", "lead", "ended")}));
    SidebarRow* two = k.row(QStringLiteral("two"));
    ASSERT_NE(two, nullptr);
    two->setFocus(Qt::TabFocusReason);

    ASSERT_TRUE(k.poll(QJsonArray{
        agentSession("lead", "lead", "idle"), agentSession("two", "worker", "working", "lead"),
        agentSession("three", "worker", "idle", "lead"), agentSession("old", "lead", "ended")}));
    EXPECT_EQ(k.row(QStringLiteral("two")), two);
    EXPECT_TRUE(two->hasFocus());
    EXPECT_EQ(two->accessibleName(), QStringLiteral("two, working"));
    // Tab goes on in the order the list reads, to the row that came.
    QTest::keyClick(two, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), k.row(QStringLiteral("three")));

    two->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(k.poll(QJsonArray{agentSession("lead", "lead", "idle"),
                                  agentSession("three", "worker", "idle", "lead"),
                                  agentSession("old", "lead", "ended")}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(QApplication::focusWidget(), k.row(QStringLiteral("three")));

    // Showing the ended sessions from the keyboard keeps the focus on the disclosure.
    QWidget* ended = k.section().endedButton();
    ASSERT_NE(ended, nullptr);
    ended->setFocus(Qt::TabFocusReason);
    QTest::keyClick(ended, Qt::Key_Space);
    EXPECT_TRUE(k.section().showEnded());
    EXPECT_EQ(k.section().endedButton(), ended);
    EXPECT_TRUE(ended->hasFocus());
    EXPECT_EQ(ended->accessibleName(), QStringLiteral("Hide ended sessions"));
}

// The account menu opened from the keyboard rises from the account button, not from wherever
// the pointer happens to be.
TEST(ShellKeyboard, TheAccountMenuOpensAtItsButtonFromTheKeyboard) {
    KeyboardShell k;
    ASSERT_TRUE(k.start(QJsonArray{agentSession("lead", "lead", "working"),
                                   agentSession("two", "worker", "idle", "lead"),
                                   agentSession("old", "lead", "ended")}));
    QCursor::setPos(k.window.mapToGlobal(QPoint(600, 40)));
    QWidget* button = k.shell->accountButton();
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] {
        return k.shell->accountMenu().menu() && k.shell->accountMenu().menu()->isVisible();
    }));
    const QRect menu = k.shell->accountMenu().menu()->geometry();
    const QPoint top = button->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(menu.left(), top.x());
    EXPECT_EQ(menu.bottom() + 1, top.y());
    k.shell->accountMenu().menu()->close();
}
