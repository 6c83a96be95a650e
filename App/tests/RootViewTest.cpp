/*
 * Drives a RootView inside a main window and checks which screen it shows as the AppModel moves
 * between signed out, loading and signed in. Each test builds a Window, scripts its session where
 * an account is needed, and shows the window, which starts the model. It then acts through clicks,
 * keys or direct calls and reads the result. An account step must be queued before the fetch that
 * uses it, and asynchronous phases are awaited with spinUntil.
 */
#include "RootView.h"
#include "AppModel.h"
#include "AsyncTest.h"
#include "DeskSignIn.h"
#include "FakeLecture.h"
#include "ManualSleep.h"
#include "MenuBar.h"
#include "Preferences.h"
#include "Registry.h"
#include "ScriptedSession.h"
#include "ShellView.h"
#include "SignInView.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace quorb;
using quorb::test::FakeLecture;
using quorb::test::ManualSleep;
using quorb::test::ScriptedSession;
using quorb::test::spinUntil;
using Kind = AppModel::Phase::Kind;

namespace {

// Members are built top to bottom and destroyed in reverse, and later ones take references to
// earlier ones. The QMainWindow outlives none of them: it goes first and deletes the root view
// while the model, menu bar and registry still exist.
struct Window {
    ManualSleep retries;
    Preferences defaults;
    FakeLecture lecture;
    MenuBar menuBar{defaults, lecture};
    // The model owns the session through the unique_ptr below. This raw pointer lets tests script
    // it and read its counters, and is valid only as long as the model.
    ScriptedSession* session = new ScriptedSession;
    AppModel model{std::unique_ptr<QuorbSession>(session), {}, retries.fn()};
    Registry registry;
    QMainWindow window;
    RootView* root = new RootView(model, menuBar, Theme::standard());

    Window() {
        // The modules must be in place before the window is shown, since showing starts the model
        // and can lead to a shell.
        root->modules = registry.modules();
        window.setCentralWidget(root);
    }

    QString screen() {
        // Replaced screens go at the next turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Joins class and object name with a colon, as in "QWidget:checking". A screen without an
        // object name ends in the colon, and no screen gives an empty string.
        return root->screen() ? root->screen()->metaObject()->className() +
                                    (QStringLiteral(":") + root->screen()->objectName())
                              : QString();
    }
    // Searches the current screen only, so controls of a replaced screen are not found. A screen
    // must be up; the result is null when nothing matches both type and name.
    template <typename T> T* find(const char* name) {
        return root->screen()->findChild<T*>(QString::fromLatin1(name));
    }
};

} // namespace

TEST(RootView, TheFirstFrameChecksThenShowingStartsTheModel) {
    Window w;
    EXPECT_EQ(w.screen(), "QWidget:checking");
    w.window.show();
    EXPECT_TRUE(w.model.phase().is(Kind::signedOut));
    EXPECT_EQ(w.screen(), "quorb::SignInView:");
}

TEST(RootView, LoadingShowsTheErrorOnlyAfterTheFirstFailure) {
    Window w;
    w.session->token = true;
    // Held, so the first fetch stays open while the test checks that loading alone shows neither
    // the error nor the sign-out button.
    w.session->fail(QuorbError::server("The service is down."), /*held=*/true);
    w.window.show();
    EXPECT_EQ(w.screen(), "quorb::LoadingView:");
    auto* error = w.find<QLabel>("loadError");
    auto* signOut = w.find<QPushButton>("signOut");
    EXPECT_FALSE(error->isVisible());
    EXPECT_FALSE(signOut->isVisible());

    w.session->release();
    ASSERT_TRUE(spinUntil([&] { return w.retries.waiting == 1; }));
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), "The service is down. Trying again.");
    EXPECT_TRUE(signOut->isVisible());

    QTest::mouseClick(signOut, Qt::LeftButton);
    EXPECT_TRUE(w.model.phase().is(Kind::signedOut));
    EXPECT_EQ(w.screen(), "quorb::SignInView:");
}

TEST(RootView, EachSignedOutPhaseStartsAnEmptyForm) {
    Window w;
    w.window.show();
    auto* first = w.root->screen();
    QTest::keyClicks(w.find<QLineEdit>("username"), "ada");
    QTest::keyClicks(w.find<QLineEdit>("password"), "pw");
    // Queued before Return is pressed: login() succeeds by default, and the account fetch that
    // follows takes this step.
    w.session->answer(ScriptedSession::account("ada"));
    QTest::keyClick(w.find<QLineEdit>("password"), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return w.model.phase().is(Kind::signedIn); }));
    EXPECT_EQ(w.screen(), "quorb::ShellView:shell");

    w.model.signOut();
    EXPECT_EQ(w.screen(), "quorb::SignInView:");
    EXPECT_NE(w.root->screen(), first);
    EXPECT_TRUE(w.find<QLineEdit>("username")->text().isEmpty());

    // Signing out again keeps the screen and what was typed in it.
    QTest::keyClicks(w.find<QLineEdit>("username"), "bob");
    auto* second = w.root->screen();
    w.model.signOut();
    EXPECT_EQ(w.root->screen(), second);
    EXPECT_EQ(w.find<QLineEdit>("username")->text(), "bob");
}

TEST(RootView, TheMenuBarReopensTheClosedWindowWithoutRestarting) {
    Window w;
    w.session->token = true;
    w.session->answer(ScriptedSession::account("ada"));
    w.window.show();
    ASSERT_TRUE(spinUntil([&] { return w.model.phase().is(Kind::signedIn); }));
    ASSERT_TRUE(w.menuBar.openMain);

    w.window.close();
    EXPECT_FALSE(w.window.isVisible());
    w.menuBar.show();
    EXPECT_TRUE(w.window.isVisible());
    // Still one fetch: reopening shows the existing shell and does not load the account again.
    EXPECT_EQ(w.session->fetches, 1);
    EXPECT_EQ(w.screen(), "quorb::ShellView:shell");
}

TEST(RootView, TheOverlayStaysAboveEveryScreen) {
    Window w;
    auto* overlay = new QWidget;
    w.root->setOverlay(overlay);
    w.window.resize(700, 500);
    w.window.show();
    EXPECT_EQ(overlay->geometry(), w.root->rect());
    const auto children = w.root->children();
    // Qt stacks later siblings on top, and raise() moves a widget to the end of the child list.
    // The sign-in screen arrives after the overlay was set, so the overlay is last only if it was
    // raised again.
    EXPECT_EQ(children.last(), overlay) << "raised above the sign-in screen";
}

TEST(RootView, EachSignInShowsANewShellThatSelectsTheFirstModule) {
    Window w;
    int checks = 0;
    w.root->checkForUpdates = [&] { ++checks; };
    QAction sidebarCommand;
    w.root->setSidebarAction(&sidebarCommand);
    w.session->token = true;
    w.session->answer(ScriptedSession::account("ada", {"desk"}));
    w.window.resize(960, 700);
    w.window.show();
    ASSERT_TRUE(spinUntil([&] { return w.model.phase().is(Kind::signedIn); }));
    ShellView* shell = w.root->shell();
    ASSERT_TRUE(shell);
    EXPECT_EQ(shell->selected(), "desk");
    // Laid out in the window: it has the room for its sidebar.
    ASSERT_TRUE(spinUntil([&] { return shell->width() > 900; }));
    EXPECT_TRUE(sidebarCommand.isEnabled());
    EXPECT_TRUE(sidebarCommand.isChecked());

    // The shell hands on a clicked social link and offers the update check.
    w.root->openSocial(QUrl("https://example.test/social/"));
    EXPECT_EQ(shell->selected(), "messages");
    EXPECT_EQ(shell->accountMenuItems().at(1).title, "Check for Updates…");
    sidebarCommand.trigger();
    EXPECT_FALSE(shell->sidebar()->isVisible());
    EXPECT_FALSE(sidebarCommand.isChecked());
    // Desk's drafts and skills belong to this sign-in only.
    auto* deskSignIn = qobject_cast<desk::DeskSignIn*>(shell->signIn("desk"));
    ASSERT_TRUE(deskSignIn);
    deskSignIn->drafts().insert("Belmo", {"half a thought", {}, {}});
    // Turns null when the object is deleted, which lets the test see the end of this sign-in
    // without touching freed memory.
    QPointer<desk::DeskSignIn> ended(deskSignIn);

    w.model.signOut();
    ASSERT_TRUE(spinUntil([&] { return w.model.phase().is(Kind::signedOut); }));
    // Without a shell the command has nothing to show or hide: it keeps the choice as it is.
    EXPECT_FALSE(sidebarCommand.isEnabled());
    // A disabled QAction ignores trigger(), so the sidebar stays hidden by choice when the next
    // shell appears.
    sidebarCommand.trigger();
    w.session->token = true;
    // The first step is used up, so the second load needs its own; with an empty script the fetch
    // would wait until the session is destroyed.
    w.session->answer(ScriptedSession::account("ada", {"desk"}));
    w.model.load();
    ASSERT_TRUE(spinUntil([&] { return w.model.phase().is(Kind::signedIn); }));
    ASSERT_TRUE(w.root->shell());
    EXPECT_TRUE(sidebarCommand.isEnabled());
    EXPECT_EQ(w.root->shell()->selected(), "desk");
    // The sidebar hidden stays hidden for the run.
    EXPECT_FALSE(w.root->shell()->sidebar()->isVisible());
    // isVisible() is also false when a parent is not shown, so the stored choice is checked as
    // well.
    EXPECT_TRUE(w.root->shell()->sidebarHidden());
    // The old screen, and the sign-in with it, go at the event loop's next deletions.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(ended);
    auto* next = qobject_cast<desk::DeskSignIn*>(w.root->shell()->signIn("desk"));
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->drafts().isEmpty());
}

// The window's title follows the screen: the shown module's title while signed in, "quorb" on
// every other screen, also after Messages was shown.
TEST(RootView, SigningOutTitlesTheWindowQuorb) {
    Window w;
    w.session->token = true;
    w.session->answer(ScriptedSession::account("ada", {"desk"}));
    w.window.show();
    ASSERT_TRUE(spinUntil([&] { return w.model.phase().is(Kind::signedIn); }));
    EXPECT_EQ(w.window.windowTitle(), QStringLiteral("Desk"));
    w.root->shell()->select(QStringLiteral("messages"));
    EXPECT_EQ(w.window.windowTitle(), QStringLiteral("Messages"));
    w.model.signOut();
    ASSERT_TRUE(spinUntil([&] { return w.model.phase().is(Kind::signedOut); }));
    EXPECT_EQ(w.window.windowTitle(), QStringLiteral("quorb"));
}
