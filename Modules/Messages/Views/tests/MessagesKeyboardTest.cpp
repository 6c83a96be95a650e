/*
 * Checks what a screen reader hears on the Messages screen and how far the keyboard alone reaches:
 * from the composer to a message, its menu and back. The tests fill the fixture's social service
 * first, then make the view and run a cycle, because rows can be looked up by key only once the
 * model has loaded them. Names are read through QAccessible, so Accessibility is installed before
 * the view exists.
 */
#include "ViewFixture.h"

#include "Accessibility.h"
#include "ActionCard.h"
#include "ComposerField.h"
#include "ConversationRow.h"
#include "ThreadList.h"
#include "ThreadPane.h"
#include "WindowedList.h"

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>

using namespace quorb;
using namespace quorb::messages;
using quorb::messages::test::ViewFixture;

namespace {

// Asks the accessible interface, not the button's visible text, which is shorter. The names come
// in the order of the card's buttons, and the expected lists depend on that order.
QStringList spokenButtons(const ActionCard* card) {
    QStringList out;
    for (QPushButton* button : card->buttons())
        out.append(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name));
    return out;
}

// A popup menu is a top-level window, so it is looked for among the application's windows and not
// under the view. Returns null while no menu is visible, which lets a caller poll it.
QMenu* shownMenu() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible())
            return menu;
    }
    return nullptr;
}

} // namespace

using MessagesKeyboardTest = ViewFixture;

// Every card has an Accept or a Decline: each says whose request or invitation it answers.
TEST_F(MessagesKeyboardTest, CardButtonsSayWhoseTheyAre) {
    Accessibility::install();
    social().setName("cy", "Cy");
    social().request("cy", "ada");
    social().request("ada", "dee");
    social().addInvite("ada", {{"id", "n1"},
                               {"kind", "play.challenge"},
                               {"game", "go"},
                               {"title", "Go"},
                               {"url", "/play/go/"},
                               {"sender", QJsonObject{{"username", "bea"}, {"name", "Bea"}}},
                               {"at", 0}});
    makeView();
    ASSERT_TRUE(cycles(1));
    // cy and Bea have display names; dee was given none, so the username stands in the sentence.
    const std::pair<const char*, QStringList> expected[] = {
        {"in:cy", {"Accept Cy's request", "Decline Cy's request"}},
        {"out:dee", {"Cancel the request to dee"}},
        {"invite:n1", {"Accept Bea's invitation", "Decline Bea's invitation"}},
    };
    for (const auto& [key, names] : expected) {
        auto* card = qobject_cast<ActionCard*>(view->row(key));
        ASSERT_NE(card, nullptr) << key;
        EXPECT_EQ(spokenButtons(card), names) << key;
    }
}

// The composer keeps its name once typed into; a focused message opens its Reply and Copy from
// the menu key, at the message.
TEST_F(MessagesKeyboardTest, TheComposerIsNamedAndAMessageOpensItsMenuFromTheKeyboard) {
    Accessibility::install();
    social().setName("bea", "Bea");
    social().befriend("ada", "bea");
    const QString chat = social().conversation("ada", "bea");
    social().post(chat, "bea", "first");
    social().post(chat, "bea", "second");
    makeView();
    view->show();
    // A widget has the keyboard focus only while its window is active, so the hasFocus() checks
    // below depend on this.
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    ASSERT_TRUE(cycles(1));
    model().setOpen(chat);
    ASSERT_TRUE(quorb::test::spinUntil([&] { return model().shown(chat).size() == 2; }));
    view->pane()->refresh();

    ComposerField* field = view->pane()->field();
    QTest::keyClicks(field, "hello");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name),
              QStringLiteral("Message Bea"));

    auto* list = view->pane()->list()->findChild<WindowedList*>();
    ASSERT_NE(list, nullptr);
    QTest::keyClick(field, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(list->hasFocus());
    ASSERT_TRUE(quorb::test::spinUntil([&] { return !list->currentKey().isEmpty(); }));
    const QString last = list->currentKey();
    QWidget* row = list->rowWidget(last);
    ASSERT_NE(row, nullptr);
    // The list widget holds the keyboard focus, yet the current row is what reports itself as
    // focused.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(row)->state().focused);

    // The pointer is parked in the view's corner, so a menu that opened at the pointer would fail
    // the position check below.
    QCursor::setPos(view->mapToGlobal(QPoint(2, 2)));
    QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
    QMenu* menu = nullptr;
    ASSERT_TRUE(quorb::test::spinUntil([&] { return (menu = shownMenu()) != nullptr; }));
    QStringList titles;
    for (const QAction* action : menu->actions())
        titles.append(action->text());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Reply"), QStringLiteral("Copy")}));
    // Only the menu's top left corner must lie on the row; the menu itself may reach past it.
    EXPECT_TRUE(
        QRect(row->mapToGlobal(QPoint(0, 0)), row->size()).contains(menu->geometry().topLeft()));

    // Reply from the keyboard: the composer takes the focus back with the reply banner.
    menu->actions().first()->trigger();
    ASSERT_TRUE(quorb::test::spinUntil([&] { return model().replyingTo().has_value(); }));
    EXPECT_TRUE(quorb::test::spinUntil([&] { return field->hasFocus(); }));
}
