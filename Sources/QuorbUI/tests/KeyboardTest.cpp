#include "Accessibility.h"
#include "AppStyle.h"
#include "CloseKeys.h"
#include "FocusRing.h"
#include "KeyboardFocus.h"
#include "PlainButton.h"
#include "PopUpMenu.h"
#include "QButtonStyle.h"
#include "ReadingOrder.h"
#include "SidebarRow.h"
#include "TextPaint.h"
#include "Theme.h"
#include "WindowedList.h"

#include "AsyncTest.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace quorb;
using quorb::test::spinUntil;

namespace {

// A shown, active window: the keyboard reaches it.
void activate(QWidget& window) {
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

// A click, focusing what it lands on as the platform's would.
void click(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton);
    if (!widget->hasFocus() && (widget->focusPolicy() & Qt::ClickFocus))
        widget->setFocus(Qt::MouseFocusReason);
}

QPushButton* namedButton(const QString& name, QWidget* parent) {
    auto* button = new QPushButton(name, parent);
    button->setObjectName(name);
    return button;
}

// The names of the widgets that Tab (or Shift+Tab) visits from `start`, until it comes back.
QStringList tabRound(QWidget* start, bool back) {
    QStringList visited;
    start->setFocus(Qt::OtherFocusReason);
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(QApplication::focusWidget(), back ? Qt::Key_Backtab : Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now || now == start)
            break;
        visited.append(now->objectName());
    }
    return visited;
}

// Whether `widget`, drawn on the ground, shows a ring of `colour` along its top edge.
bool ringDrawn(QWidget* widget, const QColor& colour) {
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(Theme::standard().ground);
    widget->render(&image);
    const QColor c = image.pixelColor(widget->width() / 2, 1);
    return std::abs(c.red() - colour.red()) < 12 && std::abs(c.green() - colour.green()) < 12 &&
           std::abs(c.blue() - colour.blue()) < 12;
}

// Rows of one fixed height, each a label with its key.
class KeyRows : public WindowedListSource {
public:
    QStringList order;
    QStringList keys() const override { return order; }
    QWidget* createRow(const QString&, QWidget* parent) override { return new QLabel(parent); }
    void bindRow(QWidget* row, const QString& key) override {
        static_cast<QLabel*>(row)->setText(key);
        row->setAccessibleName(QStringLiteral("row ") + key);
    }
    int rowHeight(const QString&, int) override { return 40; }
};

} // namespace

// Qt walks Tab in the order widgets were made: a pane made later and laid out first, or a row
// added to a list, would be reached last.
TEST(ReadingOrder, TabFollowsTheLayoutForwardAndBack) {
    Accessibility::install();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* lower = new QWidget(&window);
    auto* lowerRow = new QHBoxLayout(lower);
    lowerRow->addWidget(namedButton(QStringLiteral("c"), lower));
    auto* upper = new QWidget(&window);
    auto* upperRow = new QHBoxLayout(upper);
    upperRow->addWidget(namedButton(QStringLiteral("b"), upper));
    upperRow->insertWidget(0, namedButton(QStringLiteral("a"), upper));
    auto* hidden = namedButton(QStringLiteral("hidden"), upper);
    upperRow->addWidget(hidden);
    hidden->hide();
    column->addWidget(upper);
    column->addWidget(lower);
    // An overlay no layout places, over the lower half: after what the layout places.
    auto* overlay = namedButton(QStringLiteral("overlay"), &window);
    window.resize(300, 200);
    overlay->move(200, 150);
    activate(window);

    QWidget* a = window.findChild<QWidget*>(QStringLiteral("a"));
    EXPECT_EQ(tabRound(a, false),
              (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("overlay")}));
    EXPECT_EQ(tabRound(a, true),
              (QStringList{QStringLiteral("overlay"), QStringLiteral("c"), QStringLiteral("b")}));
    EXPECT_EQ(ReadingOrder::firstTabStop(&window), a);

    // Ctrl+Tab's way out of a field that keeps Tab: the same order, round the end.
    EXPECT_TRUE(ReadingOrder::moveFocus(overlay, true));
    EXPECT_EQ(QApplication::focusWidget(), a);
    EXPECT_TRUE(ReadingOrder::moveFocus(a, false));
    EXPECT_EQ(QApplication::focusWidget(), overlay);
}

// The control Tab reaches in a scrolled column comes into view, also when the focus comes into
// the column from outside it (round the window's end), where Qt's scroll area does nothing.
TEST(FocusInView, TabIntoAScrolledColumnBringsTheControlIntoView) {
    Accessibility::install();
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* area = new QScrollArea(&window);
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidgetResizable(true);
    auto* column = new QWidget;
    auto* stack = new QVBoxLayout(column);
    auto* first = namedButton(QStringLiteral("first"), column);
    stack->addWidget(first);
    stack->addSpacing(1000);
    auto* last = namedButton(QStringLiteral("last"), column);
    stack->addWidget(last);
    area->setWidget(column);
    auto* outside = namedButton(QStringLiteral("outside"), &window);
    row->addWidget(area);
    row->addWidget(outside);
    window.resize(300, 200);
    activate(window);
    QScrollBar* bar = area->verticalScrollBar();
    const auto inView = [&](QWidget* widget) {
        const QRect at(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
        return area->viewport()->rect().contains(at);
    };

    bar->setValue(bar->maximum());
    outside->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(outside, Qt::Key_Tab);
    ASSERT_TRUE(first->hasFocus());
    EXPECT_TRUE(inView(first));
    bar->setValue(0);
    outside->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(outside, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(last->hasFocus());
    EXPECT_TRUE(inView(last));
    // A click leaves the column where the user had it.
    bar->setValue(0);
    last->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(bar->value(), 0);
}

// A column that keeps its scroll indicator has its bar beside the content whenever there is more
// to scroll to; the kit's other bars lie over the content and show only while it scrolls.
TEST(AppStyle, AShownScrollIndicatorStandsBesideItsColumn) {
    AppStyle style(Theme::standard());
    const auto makeArea = [&](bool indicator) {
        auto area = std::make_unique<QScrollArea>();
        area->setWidgetResizable(true);
        auto* column = new QWidget;
        column->setMinimumHeight(1000);
        area->setWidget(column);
        for (QWidget* w :
             {static_cast<QWidget*>(area.get()), static_cast<QWidget*>(area->verticalScrollBar()),
              static_cast<QWidget*>(area->horizontalScrollBar())})
            w->setStyle(&style);
        if (indicator)
            AppStyle::showScrollIndicator(area.get());
        area->resize(200, 150);
        area->show();
        return area;
    };
    const auto plain = makeArea(false);
    const auto shown = makeArea(true);
    EXPECT_EQ(plain->viewport()->width(), plain->contentsRect().width());
    EXPECT_TRUE(shown->verticalScrollBar()->isVisible());
    EXPECT_LT(shown->viewport()->width(), shown->contentsRect().width());
    // Nothing more to scroll to: no bar.
    shown->widget()->setMinimumHeight(0);
    shown->resize(200, 1200);
    QApplication::processEvents();
    EXPECT_FALSE(shown->verticalScrollBar()->isVisible());
}

TEST(Accessibility, KitWidgetsReadAsWhatTheyAre) {
    Accessibility::install();
    const Theme& theme = Theme::standard();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    int clicks = 0;
    auto* row = new SidebarRow(
        true, 0, [&] { ++clicks; }, nullptr, QStringLiteral("Desk"), theme, &window);
    auto* rule = new QWidget(&window);
    Accessibility::setDecorative(rule);
    auto* tipped = new QPushButton(QStringLiteral("Stop"), &window);
    tipped->setToolTip(plainToolTip(QStringLiteral("Sends /esc: <b>interrupts</b> the lead")));
    column->addWidget(row);
    column->addWidget(rule);
    column->addWidget(tipped);
    activate(window);

    // A sidebar row is an item of a list, selected while on: no check box.
    QAccessibleInterface* item = QAccessible::queryAccessibleInterface(row);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->role(), QAccessible::ListItem);
    EXPECT_EQ(item->text(QAccessible::Name), QStringLiteral("Desk"));
    EXPECT_TRUE(item->state().selectable);
    EXPECT_TRUE(item->state().selected);
    EXPECT_FALSE(item->state().checkable);
    row->setOn(false);
    EXPECT_FALSE(item->state().selected);
    ASSERT_NE(item->actionInterface(), nullptr);
    item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 1);
    // Return chooses it, as Space does.
    row->setFocus(Qt::TabFocusReason);
    QTest::keyClick(row, Qt::Key_Return);
    QTest::keyClick(row, Qt::Key_Space);
    EXPECT_EQ(clicks, 3);

    QAccessibleInterface* line = QAccessible::queryAccessibleInterface(rule);
    EXPECT_TRUE(line->state().invisible);

    // A tooltip is heard as its words, not as the markup that keeps Qt from reading it as HTML.
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(tipped);
    EXPECT_EQ(button->text(QAccessible::Description),
              QStringLiteral("Sends /esc: <b>interrupts</b> the lead"));
    tipped->setAccessibleDescription(QStringLiteral("Given"));
    tipped->setToolTip(plainToolTip(QStringLiteral("Another")));
    EXPECT_EQ(button->text(QAccessible::Description), QStringLiteral("Given"));

    // A plain window and a class made to be a window read as windows; a widget of another class
    // that happens to have no parent yet reads as what it is.
    QWidget settings;
    settings.setWindowTitle(QStringLiteral("Settings"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&settings)->role(), QAccessible::Window);
    struct TranscriptWindow : QFrame, AccessibleWindow {
        TranscriptWindow()
            : QFrame(nullptr, Qt::Window) {}
    } transcript;
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&transcript)->role(), QAccessible::Window);
    QLabel unplaced(QStringLiteral("unplaced"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&unplaced)->role(), QAccessible::StaticText);
    QLabel inside(QStringLiteral("inside"), &settings);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&inside)->role(), QAccessible::StaticText);
}

// Escape and Ctrl+W close a window beside the main one; the keyboard goes back to the window
// it was opened over, however it closed.
TEST(CloseKeys, EscapeAndCtrlWCloseAndTheOpenerTakesTheKeyboardBack) {
    QWidget main;
    main.resize(300, 200);
    activate(main);
    QWidget other;
    other.resize(200, 100);
    CloseKeys::install(&other);
    const auto open = [&] {
        other.show();
        other.activateWindow();
        return QTest::qWaitForWindowActive(&other);
    };
    for (const QKeyCombination key :
         {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::ControlModifier, Qt::Key_W)}) {
        ASSERT_TRUE(open());
        QTest::keyClick(&other, key.key(), key.keyboardModifiers());
        EXPECT_FALSE(other.isVisible());
        EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
    }
    ASSERT_TRUE(open());
    other.close();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&main));

    // A window opened over nothing gives the keyboard to nothing in particular.
    main.hide();
    ASSERT_TRUE(open());
    QTest::keyClick(&other, Qt::Key_Escape);
    EXPECT_FALSE(other.isVisible());
    EXPECT_FALSE(main.isVisible());
}

// A field that keeps Tab for itself (it types a tab) is left with Ctrl+Tab, and with
// Ctrl+Shift+Tab the other way.
TEST(ReadingOrder, CtrlTabLeavesAFieldThatKeepsTab) {
    Accessibility::install();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* before = namedButton(QStringLiteral("before"), &window);
    auto* notes = new QPlainTextEdit(&window);
    auto* after = namedButton(QStringLiteral("after"), &window);
    column->addWidget(before);
    column->addWidget(notes);
    column->addWidget(after);
    activate(window);

    notes->setFocus(Qt::TabFocusReason);
    QTest::keyClick(notes, Qt::Key_Tab);
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("\t"));
    EXPECT_TRUE(notes->hasFocus());
    QTest::keyClick(notes, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(after->hasFocus());
    notes->setFocus(Qt::TabFocusReason);
    QTest::keyClick(notes, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(before->hasFocus());
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("\t"));
}

// The kit's buttons show where the keyboard is: the shared style and the plain button draw the
// ring when Tab brought the focus, not after a click.
TEST(FocusRing, ShowsOnButtonsTheKeyboardReached) {
    Accessibility::install();
    const Theme& t = Theme::standard();
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    auto* push = new QPushButton(QStringLiteral("Accept"), &window);
    QButtonStyle::apply(push, QButtonStyle::Kind::quiet);
    auto* plain = new PlainButton(&window);
    auto* plainLabel = new QLabel(QStringLiteral("Account: Orvid"), plain);
    (new QHBoxLayout(plain))->addWidget(plainLabel);
    row->addWidget(field);
    row->addWidget(push);
    row->addWidget(plain);
    activate(window);

    const auto ringAt = [&](QWidget* widget) { return ringDrawn(widget, t.accent); };
    field->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(push->hasFocus());
    EXPECT_TRUE(ringAt(push));
    QTest::keyClick(push, Qt::Key_Tab);
    ASSERT_TRUE(plain->hasFocus());
    EXPECT_FALSE(ringAt(push));
    EXPECT_TRUE(ringAt(plain));

    // A click moves the focus without a ring.
    QTest::mouseClick(push, Qt::LeftButton);
    push->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(ringAt(plain));
}

// A plain button's outline marks the default button too: the one the keyboard reached shows
// the ring, the default one does not.
TEST(FocusRing, APlainButtonTheKeyboardReachedStandsApartFromTheDefaultOne) {
    Accessibility::install();
    const Theme& t = Theme::standard();
    AppStyle style(t);
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &window);
    auto* save = new QPushButton(QStringLiteral("Save"), &window);
    save->setDefault(true);
    for (QPushButton* b : {cancel, save}) {
        b->setStyle(&style);
        b->setAutoDefault(false);
        row->addWidget(b);
    }
    activate(window);
    const auto ringAt = [&](QWidget* widget) { return ringDrawn(widget, t.accentText); };
    save->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(save, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(cancel->hasFocus());
    EXPECT_TRUE(ringAt(cancel));
    EXPECT_FALSE(ringAt(save));
}

// Rings are for the keyboard: a click focuses without one, even after Tab had shown rings in
// the window; a key brings the ring back to the focused control, and a focus handed on (a
// replaced control) shows one as the last input did.
TEST(FocusRing, ShowsWhileTheKeyboardIsInUseAndNotAfterAClick) {
    Accessibility::install();
    const Theme& t = Theme::standard();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    auto* desk = new SidebarRow(false, 0, {}, nullptr, QStringLiteral("Desk"), t, &window);
    auto* messages = new SidebarRow(false, 0, {}, nullptr, QStringLiteral("Messages"), t, &window);
    auto* account = new PlainButton(&window);
    (new QHBoxLayout(account))->addWidget(new QLabel(QStringLiteral("Account: Ada"), account));
    for (QWidget* w : std::initializer_list<QWidget*>{field, desk, messages, account})
        column->addWidget(w);
    activate(window);
    const auto ringOn = [](QWidget* widget) {
        const auto* ring = widget->findChild<FocusRing*>(QString(), Qt::FindDirectChildrenOnly);
        return ring && ring->isVisible();
    };

    field->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(desk->hasFocus());
    EXPECT_TRUE(ringOn(desk));

    click(messages);
    ASSERT_TRUE(messages->hasFocus());
    EXPECT_FALSE(ringOn(messages));
    EXPECT_FALSE(ringOn(desk));
    EXPECT_FALSE(window.testAttribute(Qt::WA_KeyboardFocusChange));

    // A control that replaces a clicked one takes the focus without a ring.
    account->setFocus(Qt::OtherFocusReason);
    EXPECT_FALSE(ringOn(account));
    // A key shows where the focus is; a modifier alone does not.
    QTest::keyClick(account, Qt::Key_Shift);
    EXPECT_FALSE(ringOn(account));
    QTest::keyClick(account, Qt::Key_A);
    EXPECT_TRUE(ringOn(account));
    // After a key, a replacement shows the ring at once.
    messages->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(ringOn(messages));
    EXPECT_FALSE(ringOn(account));

    // A window shown while the keyboard is in use marks it too, for the styles' focus frames.
    QWidget other;
    other.show();
    EXPECT_TRUE(other.testAttribute(Qt::WA_KeyboardFocusChange));
    click(desk);
    EXPECT_FALSE(other.testAttribute(Qt::WA_KeyboardFocusChange));
}

// A menu opened from the keyboard starts on its first item that can be chosen, so that a
// screen reader hears where it is; one opened by a click starts on none.
TEST(PopUpMenu, FromTheKeyboardStartsOnItsFirstChoosableItem) {
    Accessibility::install();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* button = new PlainButton(&window);
    button->setFixedSize(120, 30);
    column->addWidget(button);
    window.resize(300, 300);
    activate(window);
    const QList<PopUpMenu::Item> items{{QStringLiteral("Signed in as ada"), {}},
                                       {QStringLiteral("-"), {}},
                                       {QStringLiteral("Sign Out"), [] {}}};
    PopUpMenu menu;

    QTest::keyClick(button, Qt::Key_A);
    menu.show(items, button, true);
    ASSERT_TRUE(spinUntil([&] { return menu.menu() && menu.menu()->activeAction(); }));
    EXPECT_EQ(menu.menu()->activeAction()->text(), QStringLiteral("Sign Out"));
    menu.menu()->close();

    click(button);
    menu.show(items, button, true);
    ASSERT_TRUE(spinUntil([&] { return menu.menu() && menu.menu()->isVisible(); }));
    // Given the turn in which a keyboard-opened one would have chosen.
    QCoreApplication::processEvents();
    EXPECT_EQ(menu.menu()->activeAction(), nullptr);
    menu.menu()->close();
}

// Opened from the keyboard, a menu rises from its button; clicked, it opens at the pointer.
TEST(PopUpMenu, OpensAtItsButtonUnlessThePointerIsOnIt) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->addStretch(1);
    auto* button = new PlainButton(&window);
    button->setFixedSize(120, 30);
    column->addWidget(button);
    window.resize(300, 400);
    activate(window);
    QCursor::setPos(window.mapToGlobal(QPoint(5, 5)));

    PopUpMenu menu;
    menu.show({{QStringLiteral("Signed in as orvid"), {}}, {QStringLiteral("Sign Out"), [] {}}},
              button, true);
    ASSERT_TRUE(spinUntil([&] { return menu.menu() && menu.menu()->isVisible(); }));
    const QRect opened = menu.menu()->geometry();
    const QPoint top = button->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(opened.left(), top.x());
    EXPECT_EQ(opened.bottom() + 1, top.y());
    menu.menu()->close();

    QCursor::setPos(button->mapToGlobal(QPoint(10, 10)));
    menu.show({{QStringLiteral("Sign Out"), [] {}}}, button, true);
    ASSERT_TRUE(spinUntil([&] { return menu.menu() && menu.menu()->isVisible(); }));
    EXPECT_EQ(menu.menu()->geometry().topLeft(), button->mapToGlobal(QPoint(10, 10)));
    menu.menu()->close();
}

// A long list is one Tab stop whose current row the arrows move: it comes into view, shows the
// ring, reads as the focused item and opens its menu at itself from the keyboard.
TEST(WindowedListKeys, ArrowsMoveTheCurrentRowIntoViewAndTheMenuKeyOpensItsMenu) {
    Accessibility::install();
    KeyRows rows;
    for (int i = 0; i < 40; ++i)
        rows.order.append(QStringLiteral("k%1").arg(i));
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* before = new QLineEdit(&window);
    auto* list = new WindowedList(&rows, &window);
    column->addWidget(before);
    column->addWidget(list);
    window.resize(400, 300);
    activate(window);
    list->layoutNow();

    before->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(list->hasFocus());
    // The newest row in view, at the bottom of a list anchored there.
    ASSERT_TRUE(spinUntil([&] { return list->currentKey() == QStringLiteral("k39"); }));
    const auto inView = [&](const QString& key) {
        const QRect rect = list->rowRect(key);
        return rect.top() >= 0 && rect.bottom() < list->viewport()->height();
    };

    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->currentKey(), QStringLiteral("k38"));
    QTest::keyClick(list, Qt::Key_Home);
    EXPECT_EQ(list->currentKey(), QStringLiteral("k0"));
    EXPECT_TRUE(inView(QStringLiteral("k0")));
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->currentKey(), QStringLiteral("k0")) << "the first row stays current";
    for (int i = 0; i < 12; ++i)
        QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentKey(), QStringLiteral("k12"));
    EXPECT_TRUE(inView(QStringLiteral("k12")));

    QWidget* current = list->rowWidget(QStringLiteral("k12"));
    ASSERT_NE(current, nullptr);
    QAccessibleInterface* item = QAccessible::queryAccessibleInterface(current);
    EXPECT_EQ(item->role(), QAccessible::ListItem);
    EXPECT_TRUE(item->state().focused);
    EXPECT_TRUE(item->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(list->rowWidget(QStringLiteral("k11")))
                     ->state()
                     .focused);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(list)->role(), QAccessible::List);
    const auto* ring = list->viewport()->findChild<FocusRing*>();
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisible());
    EXPECT_TRUE(ring->geometry().contains(list->rowRect(QStringLiteral("k12")).center()));

    QSignalSpy menu(list, &WindowedList::contextMenuRequested);
    QTest::keyClick(list, Qt::Key_Menu);
    QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_GE(menu.count(), 2);
    const QRect globalRow(
        list->viewport()->mapToGlobal(list->rowRect(QStringLiteral("k12")).topLeft()),
        list->rowRect(QStringLiteral("k12")).size());
    for (const QList<QVariant>& call : menu) {
        EXPECT_EQ(call.at(0).toString(), QStringLiteral("k12"));
        EXPECT_TRUE(globalRow.contains(call.at(1).toPoint()));
    }

    // The current row goes: its neighbour takes its place; the list keeps the focus.
    rows.order.removeAll(QStringLiteral("k12"));
    list->applyChange(ListChange{{QStringLiteral("k12")}, {}, {}, false});
    list->layoutNow();
    EXPECT_EQ(list->currentKey(), QStringLiteral("k13"));
    EXPECT_TRUE(list->hasFocus());

    // Tab leaves the list whole, and comes back to the same row.
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), before);
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_TRUE(list->hasFocus());
    EXPECT_EQ(list->currentKey(), QStringLiteral("k13"));
}
