// The Lecture screen: which group shows in each Lecture state, and which buttons act.
#include "LectureView.h"
#include "AsyncTest.h"
#include "ControllerFakes.h"
#include "Gallery.h"
#include "Preferences.h"
#include "Status.h"
#include "SystemTray.h"
#include "TestHome.h"
#include "Theme.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quorb::lecture;
namespace lecture = quorb::lecture;
using quorb::Preferences;
using quorb::Theme;
namespace test = quorb::test;
using namespace quorb::lecture::fakes;

namespace {

// Holds a real controller and a real view over the fakes of the rig. The fakes announce nothing by
// themselves: a test changes them, calls setOn to have a change announced, and then waits with
// settle() before it reads the screen.
class LectureViewTest : public ::testing::Test {
protected:
    void SetUp() override { test::TestHome::reset(); }

    // No value for "on" means that the user has never chosen, which is not the same as having
    // turned Lecture off, so the key is removed and not set to false. The view is built only after
    // the controller has finished applying, so its first screen already shows the outcome.
    void make(std::optional<bool> on, bool allowed) {
        defaults.remove(lecture::LectureController::onKey);
        if (on)
            defaults.setValue(lecture::LectureController::onKey, *on);
        lecture = std::make_unique<lecture::LectureController>(defaults, rig.services());
        lecture->setAllowed(allowed);
        ASSERT_TRUE(test::spinUntil([&] { return !lecture->isApplying(); }));
        view = std::make_unique<LectureView>(*lecture, Theme::standard());
        view->resize(800, 600);
    }
    // The controller applies a change asynchronously; after that, the events still queued are
    // processed so that the screen is up to date. A failed assertion in here leaves only this
    // helper, not the test that called it.
    void settle() {
        ASSERT_TRUE(test::spinUntil([&] { return !lecture->isApplying(); }));
        QCoreApplication::processEvents();
    }

    // The texts of the content's labels and buttons that show, top to bottom.
    QStringList texts() const {
        QStringList out;
        const QWidget* content = view->findChild<QWidget*>(QStringLiteral("lectureContent"));
        for (const QWidget* widget : content->findChildren<QWidget*>()) {
            // Most tests never show the view, and isVisible would then be false for everything.
            // isHidden is true only for what was hidden itself, so it works without a window.
            if (widget->isHidden())
                continue;
            if (auto* label = qobject_cast<const QLabel*>(widget))
                out << label->text();
            else if (auto* button = qobject_cast<const QPushButton*>(widget))
                out << QStringLiteral("[") + button->text() + QStringLiteral("]");
        }
        return out;
    }
    // Looks up the object name, which for these buttons is the same as the title. The result is
    // null when the screen has no such button, and some tests check for just that.
    QPushButton* button(const QString& title) const { return view->findChild<QPushButton*>(title); }
    QPushButton* toolbarSwitch() const {
        return view->findChild<QPushButton*>(QStringLiteral("lectureSwitch"));
    }

    // The order matters: members are destroyed from the last to the first, so the view goes before
    // the controller it refers to, and the controller before the rig and the preferences it was
    // built from.
    Preferences defaults;
    ControllerRig rig;
    std::unique_ptr<lecture::LectureController> lecture;
    std::unique_ptr<LectureView> view;
};

TEST_F(LectureViewTest, UnsupportedShowsOnlyTheNoteAndADisabledSwitch) {
    rig.supported = false;
    // Turned on and allowed, so nothing but the missing support can be what keeps Lecture from
    // running.
    make(true, true);
    EXPECT_EQ(texts(), (QStringList{"Lecture", "Lecture needs an installed speech model for "
                                               "on-device transcription."}));
    EXPECT_FALSE(toolbarSwitch()->isEnabled());
    EXPECT_EQ(view->toolbarStatus(), "not running");
}

TEST_F(LectureViewTest, OffNewAndOffChosenNotes) {
    make(std::nullopt, true);
    EXPECT_EQ(view->toolbarStatus(), "off");
    EXPECT_EQ(toolbarSwitch()->text(), "Turn on");
    EXPECT_EQ(texts(), (QStringList{"Lecture",
                                    "Lecture is here; turn it on. It listens only once you press "
                                    "Listen, or at a class time you set to listen.",
                                    "[Turn Lecture on]"}));
    // An explicit "off" changes the note: the invitation for someone new gives way to a plain
    // statement of what does not happen while Lecture is off.
    lecture->setOn(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(texts()[1], "Lecture is off: no island, no class times.");

    button("Turn Lecture on")->click();
    settle();
    EXPECT_TRUE(lecture->isRunning());
    EXPECT_EQ(toolbarSwitch()->text(), "Turn off");
    EXPECT_EQ(view->toolbarStatus(), "ready");
}

TEST_F(LectureViewTest, StandaloneOpenWinsOverAStartProblem) {
    *rig.failures = 1;
    // Both conditions hold at once, a start that would fail and the standalone application
    // running. Only the second is shown, along with the button that resolves it.
    rig.standalone->running = true;
    make(true, true);
    EXPECT_EQ(texts(), (QStringList{"Lecture", lecture::LectureController::standaloneLine(),
                                    "[Quit Tembrel]"}));
    button("Quit Tembrel")->click();
    EXPECT_EQ(rig.standalone->quits, 1);
}

TEST_F(LectureViewTest, AStartProblemStandsAlone) {
    *rig.failures = 1;
    make(true, true);
    EXPECT_EQ(texts(), (QStringList{"Lecture", "Lecture couldn't start: it couldn't open its data "
                                               "folder (Permission denied: Permission denied)."}));
    // The button is not just disabled but absent, as are the other session buttons.
    EXPECT_EQ(button("Listen"), nullptr);
}

TEST_F(LectureViewTest, RunningIdleShowsStatusAndEnabledButtons) {
    make(true, true);
    const QStringList shown = texts();
    // Only the first two texts have a fixed place here; the others are looked for anywhere in the
    // list.
    EXPECT_EQ(shown.mid(0, 2), (QStringList{"Lecture", "Not listening. Class: Biology."}));
    EXPECT_TRUE(shown.contains("[Listen]"));
    EXPECT_TRUE(shown.contains("No earlier lecture data found; starting fresh."));
    EXPECT_TRUE(button("Listen")->isEnabled());

    for (const QString title : {"Transcript", "Class", "Settings", "Notes folder"})
        button(title)->click();
    button("Listen")->click();
    // The host has already recorded calls from the start, so only the last five are compared, one
    // for each click and in the order of the clicks. Listen arrives as "toggle", the same call
    // that would stop a session.
    EXPECT_EQ(rig.host->calls.mid(rig.host->calls.size() - 5),
              (QStringList{"transcript", "class", "settings", "notes", "toggle"}));
}

TEST_F(LectureViewTest, BusySessionDisablesOnlyListen) {
    make(true, true);
    for (const SessionState& state : {SessionState::starting(), SessionState::stopping()}) {
        // The rebuilt screen reads this state from the host, so it has to be set before the change
        // is announced.
        rig.host->state = state;
        lecture->setOn(true); // any announced change rebuilds the screen
        settle();
        EXPECT_FALSE(button("Listen")->isEnabled());
        for (const QString title : {"Transcript", "Class", "Settings", "Notes folder"})
            EXPECT_TRUE(button(title)->isEnabled()) << title.toStdString();
    }
    rig.host->state = SessionState::listening();
    rig.host->detail = QStringLiteral("Listening — Biology");
    lecture->setOn(true);
    settle();
    // While listening, the button goes by its new title. The assertion guards the pointer used on
    // the next line.
    ASSERT_NE(button("Stop"), nullptr);
    EXPECT_TRUE(button("Stop")->isEnabled());
    EXPECT_EQ(view->toolbarStatus(), "listening");
    EXPECT_TRUE(texts().contains("Listening — Biology"));
}

// No microphone, or one lost while listening: the toolbar never says "listening" or "ready"
// while nothing can be heard, and Lecture stays on, its Listen offered.
TEST_F(LectureViewTest, TheToolbarSaysWhenNothingCanBeHeard) {
    make(true, true);
    rig.hasInput = false;
    lecture->setOn(true);
    settle();
    EXPECT_EQ(view->toolbarStatus(), "no microphone");
    EXPECT_EQ(texts().mid(0, 2), (QStringList{"Lecture", "No microphone input available."}));
    // Offered even without a microphone, so the user can try again once one is plugged in.
    EXPECT_TRUE(button("Listen")->isEnabled());
    EXPECT_FALSE(view->findChild<quorb::Status*>()->isActive());

    rig.hasInput = true;
    lecture->setOn(true);
    settle();
    EXPECT_EQ(view->toolbarStatus(), "ready");
    EXPECT_EQ(texts()[1], "Not listening. Class: Biology.");

    rig.host->state = SessionState::listening();
    // The session counts as listening in both rounds. The indicator and the toolbar text have to
    // follow the microphone and not the state alone.
    for (const bool waits : {true, false}) {
        rig.host->waitsForMicrophone = waits;
        lecture->setOn(true);
        settle();
        EXPECT_EQ(view->toolbarStatus(), waits ? "microphone lost" : "listening");
        EXPECT_EQ(view->findChild<quorb::Status*>()->isActive(), !waits);
    }
}

TEST_F(LectureViewTest, WhileListeningTheStatusCountsOnByItself) {
    // Fixes the answer to whether there is a tray, so that the closing note checked below does not
    // depend on the desktop running the test. Passing no value at the end hands the question back
    // to the system.
    quorb::SystemTray::setAvailable(true);
    make(true, true);
    auto* tick = view->findChild<QTimer*>(QStringLiteral("lectureStatusTick"));
    ASSERT_NE(tick, nullptr);
    // The timer exists from the start but runs only while listening; an idle screen has nothing
    // that changes by the second.
    EXPECT_FALSE(tick->isActive());
    rig.host->state = SessionState::listening();
    rig.host->heard = QStringLiteral("Heard 0 s ago: “Hello”");
    lecture->setOn(true);
    settle();
    EXPECT_TRUE(tick->isActive());
    EXPECT_EQ(tick->interval(), 1000);
    EXPECT_TRUE(texts().contains(QStringLiteral("Heard 0 s ago: “Hello”")));
    // A second later, with no change announced.
    rig.host->heard = QStringLiteral("Heard 1 s ago: “Hello”");
    // Fires on the next turn of the event loop instead of after a real second. It also overwrites
    // the interval, which is why the 1000 ms are checked before this.
    tick->start(0);
    ASSERT_TRUE(test::spinUntil(
        [&] { return texts().contains(QStringLiteral("Heard 1 s ago: “Hello”")); }));
    EXPECT_TRUE(texts().contains(QStringLiteral(
        "The island and the system tray item keep working with this window closed.")));

    rig.host->state = SessionState::idle();
    lecture->setOn(true);
    settle();
    EXPECT_FALSE(tick->isActive());
    quorb::SystemTray::setAvailable(std::nullopt);
}

// Without a tray, closing the window quits: no note sends the user to the tray.
TEST_F(LectureViewTest, WithoutASystemTrayNoTextPointsToIt) {
    quorb::SystemTray::setAvailable(false);
    make(true, true);
    rig.host->state = SessionState::listening();
    lecture->setOn(true);
    settle();
    // Confirms that this is the listening screen, the one that mentions the tray when there is
    // one. Without it, the loop below could pass on a screen that has no such note anyway.
    EXPECT_TRUE(button("Stop"));
    for (const QString& text : texts())
        EXPECT_FALSE(text.contains(QStringLiteral("tray"), Qt::CaseInsensitive))
            << text.toStdString();
    quorb::SystemTray::setAvailable(std::nullopt);
}

TEST_F(LectureViewTest, WhereTheIslandCannotShowTheScreenSaysSo) {
    make(true, true);
    // The label is part of the screen even without a problem and is only hidden, so it is found
    // here and texts() leaves it out.
    EXPECT_TRUE(view->findChild<QLabel*>(QStringLiteral("lectureIslandProblem"))->isHidden());
    rig.host->islandProblem = QStringLiteral("No island here.");
    lecture->setOn(true);
    settle();
    const QStringList shown = texts();
    // The problem has its place right below the status, ahead of the buttons.
    EXPECT_EQ(shown.mid(0, 3),
              (QStringList{"Lecture", "Not listening. Class: Biology.", "No island here."}));
}

} // namespace

// In a narrow window (the detail column of the smallest window, about 400 points) the buttons
// wrap onto more lines instead of running past the edge; "More" opens the lecture menu, built
// as it opens.
TEST_F(LectureViewTest, TheButtonsStayInsideANarrowScreenAndMoreOpensTheLectureMenu) {
    make(true, true);
    // This test needs the view on screen, since the positions and sizes below come from a layout
    // that has been carried out.
    view->show();
    for (const int width : {320, 412, 560, 900}) {
        SCOPED_TRACE(width);
        view->resize(width, 480);
        QCoreApplication::processEvents();
        const auto* row = view->findChild<QWidget*>(QStringLiteral("lectureButtons"));
        ASSERT_NE(row, nullptr);
        // Climbs from the row of buttons through the content to the visible area of the scrolling
        // part. The number of steps follows the nesting of these widgets, so a further container
        // in between needs a further step here.
        const QWidget* viewport = row->parentWidget()->parentWidget()->parentWidget();
        QStringList seen;
        for (const QPushButton* shown : row->findChildren<QPushButton*>()) {
            // The position is taken in the visible area's coordinates, so a button that runs past
            // the edge is noticed even if its own parent is wide enough. The width check after it
            // catches the other way out, squeezing the button below the size it asks for.
            const QRect at(shown->mapTo(viewport, QPoint()), shown->size());
            EXPECT_TRUE(viewport->rect().contains(at)) << shown->text().toStdString();
            EXPECT_GE(shown->width(), shown->sizeHint().width()) << shown->text().toStdString();
            seen << shown->text();
        }
        EXPECT_EQ(seen, (QStringList{"Listen", "Transcript", "Class", "Settings", "Notes folder",
                                     "More"}));
        test::saveToGallery(view->grab().toImage(), QStringLiteral("lecture-screen-%1").arg(width));
    }
    QPushButton* more = button(QStringLiteral("More"));
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->menu(), view->lectureMenu());
    rig.host->calls.clear();
    // The signal is sent by hand, so the menu is filled without being opened on screen. The calls
    // were cleared just before, which leaves the host's "menu" as the only entry.
    Q_EMIT view->lectureMenu()->aboutToShow();
    EXPECT_EQ(rig.host->calls, QStringList{"menu"});
}

// A pressed button that gives way hands the focus to the one in its place ("Turn Lecture on" to
// Listen); it never falls to whatever the window has next (the sidebar's tips, here
// "Elsewhere"). Listen stays in its place as Stop: through starting and stopping, while it is
// disabled, it keeps the focus, and the focus moves nowhere, so a screen reader has nothing to
// read but its new name.
TEST_F(LectureViewTest, APressedButtonHandsTheFocusToItsReplacement) {
    make(std::nullopt, true);
    QStringList focused;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->addWidget(view.get());
    auto* elsewhere = new QPushButton(QStringLiteral("Elsewhere"), &window);
    elsewhere->setObjectName(QStringLiteral("Elsewhere"));
    column->addWidget(elsewhere);
    // The fixture owns the view: it leaves the window before the window goes.
    struct Leave {
        QWidget* view;
        // Taking the view out of the window prevents a double deletion, as the window deletes its
        // children and the fixture deletes the view. This object is declared after the window and
        // is therefore destroyed before it.
        ~Leave() { view->setParent(nullptr); }
    } leave{view.get()};
    window.show();
    QApplication::setActiveWindow(&window);
    // Widgets get the keyboard focus only in an active window, so nothing after this would mean
    // anything without it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Records each widget that receives the focus, by its object name or else its class. Moments
    // when nothing has the focus are left out. The connection ends with the window, and the list
    // it writes to was declared earlier, so it lives longer.
    QObject::connect(qApp, &QApplication::focusChanged, &window, [&](QWidget*, QWidget* now) {
        if (now)
            focused << (now->objectName().isEmpty() ? now->metaObject()->className()
                                                    : now->objectName());
    });
    const auto announce = [&](SessionState state) {
        rig.host->state = state;
        lecture->setOn(true); // any announced change rebuilds the screen
        settle();
    };

    button("Turn Lecture on")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button("Turn Lecture on"), Qt::Key_Space);
    settle();
    ASSERT_NE(button("Listen"), nullptr);
    // The focus may arrive after the new button does, so the test waits for it and prints the path
    // it took if it never comes.
    ASSERT_TRUE(test::spinUntil([&] { return button("Listen")->hasFocus(); }))
        << focused.join(", ").toStdString();

    // A QPointer turns null when its widget is deleted. Checking it after each announcement shows
    // that this very button lived through the rebuild and was not replaced by another of the same
    // name.
    const QPointer<QPushButton> listen = button("Listen");
    // From here until Tab is pressed, nothing may be added: a disabled button that lost the focus
    // would show up in this list even if it got it back later.
    focused.clear();
    // The fake host only records the click, so the test plays the session's part and announces the
    // states that would follow.
    QTest::keyClick(listen, Qt::Key_Space);
    announce(SessionState::starting());
    ASSERT_TRUE(listen);
    EXPECT_FALSE(listen->isEnabled());
    EXPECT_TRUE(listen->hasFocus());
    // A detail line comes with listening, and goes with the stop.
    rig.host->detail = QStringLiteral("Listening — Biology");
    announce(SessionState::listening());
    ASSERT_TRUE(listen);
    EXPECT_EQ(listen->text(), "Stop");
    EXPECT_TRUE(listen->hasFocus());

    QTest::keyClick(listen, Qt::Key_Space);
    announce(SessionState::stopping());
    // Tab still leaves the disabled button, and Shift+Tab comes back once it can.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The stopping button is disabled but still has its place in the tab order, so Tab leads to
    // its neighbour and not to the beginning of the window.
    EXPECT_EQ(QApplication::focusWidget(), button("Transcript"));
    rig.host->detail.clear();
    announce(SessionState::idle());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_TRUE(listen);
    EXPECT_EQ(listen->text(), "Listen");
    EXPECT_TRUE(listen->hasFocus());
    // The two key presses are the only moves in the whole round from starting through listening
    // and stopping to idle.
    EXPECT_EQ(focused, (QStringList{"Transcript", "Listen"}));

    // A quiet button keeps the focus through a change.
    button("Class")->setFocus(Qt::TabFocusReason);
    announce(SessionState::listening());
    EXPECT_TRUE(button("Class")->hasFocus());
    // Covers the list since it was last cleared, the change just announced included: the focus has
    // not once fallen to the widget outside the view.
    EXPECT_FALSE(focused.contains(QStringLiteral("Elsewhere"))) << focused.join(", ").toStdString();
}
