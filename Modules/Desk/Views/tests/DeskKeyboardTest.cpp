#include "Accessibility.h"
#include "ComposeField.h"
#include "DeskModel.h"
#include "DeskTips.h"
#include "DeskView.h"
#include "LiveSession.h"
#include "MockSession.h"
#include "ServiceStandIn.h"
#include "StandInDesk.h"
#include "StandInSession.h"
#include "TestHome.h"
#include "TranscriptRow.h"
#include "WindowedList.h"

#include "AsyncTest.h"
#include "ManualSleep.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quorb;
using namespace quorb::desk;
using namespace quorb::standin;
using quorb::test::spinUntil;

namespace {

// The menu a PopUpMenu has open: a window of its own.
QMenu* openMenu() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible())
            return menu;
    }
    return nullptr;
}

// A Desk screen over the stand-in, in an active window, with a control before it.
class DeskKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        Accessibility::install();
        quorb::test::TestHome::reset();
        ASSERT_TRUE(standIn.start()) << standIn.errorString().toStdString();
        session =
            signedInSession(standIn, QStringLiteral("ada"), quorb::test::TestHome::tokenFile());
    }
    void open() {
        const ModuleContext context(session.get(),
                                    Account(QStringLiteral("ada"), QStringLiteral("Ada"), {}),
                                    Theme::standard(), [] {});
        auto* column = new QVBoxLayout(&window);
        before = new QLineEdit(&window);
        view = new DeskView(context, DeskView::Services(), &window);
        column->addWidget(before);
        column->addWidget(view);
        window.resize(640, 480);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        ASSERT_TRUE(spinUntil([&] {
            view->list()->layoutNow();
            return view->model().live() && view->settled() && !view->settling();
        }));
    }
    StandInDesk& desk() { return standIn.part<StandInDesk>(); }

    ServiceStandIn standIn;
    std::unique_ptr<LiveSession> session;
    QWidget window;
    QLineEdit* before = nullptr;
    DeskView* view = nullptr;
};

} // namespace

// Tab stays in the compose field, where it inserts a tab; Ctrl+Tab and Ctrl+Shift+Tab leave it,
// to the next and the previous control, as the field's description tells screen readers.
TEST(DeskFieldKeys, CtrlTabLeavesTheFieldThatKeepsTab) {
    Accessibility::install();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* first = new QLineEdit(&window);
    auto* field = new ComposeField(&window);
    auto* last = new QLineEdit(&window);
    QList<ComposeKey> offered;
    field->onKey = [&](ComposeKey key) {
        offered.append(key);
        return false;
    };
    column->addWidget(first);
    column->addWidget(field);
    column->addWidget(last);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    field->setFocus();
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->text(), QStringLiteral("\t"));
    QTest::keyClick(field, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(last->hasFocus());
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(first->hasFocus());
    EXPECT_EQ(field->text(), QStringLiteral("\t")) << "leaving types nothing";
    EXPECT_EQ(offered, QList<ComposeKey>{ComposeKey::tab}) << "only the plain Tab is offered";
    const QString description =
        QAccessible::queryAccessibleInterface(field)->text(QAccessible::Description);
    EXPECT_TRUE(description.contains(QStringLiteral("Ctrl+Tab"))) << description.toStdString();
}

// The conversation is one Tab stop: its current row reads as the focused item, in words
// without Markdown, and the menu key opens that row's Reply and Copy at the row.
TEST_F(DeskKeyboardTest, AFocusedRowReadsInWordsAndOpensItsMenuFromTheKeyboard) {
    desk().append({StandInDesk::message("m1", "Claude", "First."),
                   StandInDesk::message("m2", "Claude", "# Plan\n\nSome **bold** and `code`.")});
    open();
    WindowedList* list = view->list();
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(spinUntil([&] { return list->currentKey() == QStringLiteral("m2"); }));
    QWidget* row = list->rowWidget(QStringLiteral("m2"));
    ASSERT_NE(row, nullptr);
    QAccessibleInterface* item = QAccessible::queryAccessibleInterface(row);
    EXPECT_EQ(item->role(), QAccessible::ListItem);
    EXPECT_TRUE(item->state().focused);
    EXPECT_EQ(item->text(QAccessible::Name), QStringLiteral("Claude: Plan\nSome bold and code."));

    QCursor::setPos(window.mapToGlobal(QPoint(2, 2)));
    QTest::keyClick(list, Qt::Key_Menu);
    QMenu* menu = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (menu = openMenu()) != nullptr; }));
    QStringList titles;
    for (const QAction* action : menu->actions())
        titles.append(action->text());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Reply"), QStringLiteral("Copy")}));
    const QRect rowOnScreen(row->mapToGlobal(QPoint(0, 0)), row->size());
    EXPECT_TRUE(rowOnScreen.contains(menu->geometry().topLeft()));
    menu->close();

    // Up moves to the row above; Tab then leaves the list for the next control.
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->currentKey(), QStringLiteral("m1"));
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_FALSE(list->hasFocus());
}

// The model and effort menu tells a screen reader which model and effort are chosen.
TEST_F(DeskKeyboardTest, TheModelMenuChecksWhatIsChosen) {
    desk().append({StandInDesk::message("m1", "Claude", "First.")});
    open();
    desk().setModel(QStringLiteral("claude-sonnet-5-5"), QStringLiteral("high"));
    ASSERT_TRUE(spinUntil(
        [&] { return view->model().leadModel() == QStringLiteral("claude-sonnet-5-5"); }));
    QMenu* menu = view->modelPicker()->menu();
    emit menu->aboutToShow();
    QStringList checked;
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        EXPECT_TRUE(action->isCheckable()) << action->text().toStdString();
        if (action->isChecked())
            checked.append(action->text());
    }
    EXPECT_EQ(checked, (QStringList{QStringLiteral("Sonnet 5.5"), QStringLiteral("High")}));
}

// Two tips show at once: their close buttons say which tip each closes.
TEST(DeskTipsKeys, EachCloseButtonNamesItsTip) {
    MockSession session(QSet<QString>{QStringLiteral("desk")});
    quorb::test::ManualSleep sleep;
    DeskTips tips(session, nullptr, Theme::standard(), sleep.fn());
    QStringList names;
    for (const QWidget* close : tips.closeButtons())
        names.append(close->accessibleName());
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("Close the / tip"), QStringLiteral("Close the @ tip")}));
}
