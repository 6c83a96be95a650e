#include "Accessibility.h"
#include "AppModel.h"
#include "AsyncTest.h"
#include "DeskSessions.h"
#include "DeskSessionsSection.h"
#include "ManualSleep.h"
#include "Registry.h"
#include "ServiceStandIn.h"
#include "ShellView.h"
#include "SidebarRow.h"
#include "StandInDeskSidebar.h"
#include "StandInSession.h"
#include "TestHome.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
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

} // namespace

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
