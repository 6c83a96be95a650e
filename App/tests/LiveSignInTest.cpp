/*
 * Signs in through the real form, model and LiveSession against a service running in this process.
 * The account also needs its sign-in approved, so the password alone only brings up a code, and
 * the model stays signed out while it polls for the decision. ManualSleep replaces the wait
 * between polls, so each release() lets one poll go ahead and the test chooses what the service
 * knows by then. The origin goes into QUORB_HOST before the session is built and is removed at the
 * end.
 */
#include "AppModel.h"
#include "AsyncTest.h"
#include "FakeLecture.h"
#include "LiveSession.h"
#include "ManualSleep.h"
#include "MenuBar.h"
#include "Preferences.h"
#include "Registry.h"
#include "RootView.h"
#include "ServiceStandIn.h"
#include "SettingsView.h"
#include "StandInAccounts.h"
#include "TestHome.h"

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <gtest/gtest.h>

using namespace quorb;
using quorb::test::FakeLecture;
using quorb::test::ManualSleep;
using quorb::test::spinUntil;
using Kind = AppModel::Phase::Kind;

TEST(LiveSignIn, TheFormSignsInAnAccountThatApprovesSignIns) {
    quorb::test::TestHome::reset();
    standin::ServiceStandIn standIn;
    ASSERT_TRUE(standIn.start()) << standIn.errorString().toStdString();
    standin::StandInCertificate::shared().trustInThisProcess();
    auto& accounts = standIn.part<standin::StandInAccounts>();
    accounts.addUser({"bea", "pw", "Bea", {}, {"desk"}, {}, /*approvesSignins=*/true});
    // The whole application reads the service's origin from here.
    qputenv("QUORB_HOST", standIn.hostAndPort().toUtf8());

    ManualSleep polls;
    Preferences defaults;
    FakeLecture lecture;
    MenuBar menuBar(defaults, lecture);
    const QString tokenFile = quorb::test::TestHome::path() + "/session";
    AppModel model(
        std::make_unique<LiveSession>(SessionStore(tokenFile, SessionStore::Secrets::none)), {});
    Registry registry;
    // Declared after the model, menu bar and polls, so it is destroyed before them and takes root,
    // which uses them, with it.
    QMainWindow window;
    auto* root = new RootView(model, menuBar, Theme::standard(), polls.fn());
    root->modules = registry.modules();
    window.setCentralWidget(root);
    window.show();
    ASSERT_TRUE(model.phase().is(Kind::signedOut));

    auto* screen = root->screen();
    const auto labels = screen->findChildren<QLabel*>();
    // QUORB_HOST carries host and port, but the label names the host alone.
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](QLabel* label) {
        return label->text() == "Sign in with your 127.0.0.1 account.";
    }));
    QTest::keyClicks(screen->findChild<QLineEdit*>("username"), "bea");
    QTest::keyClicks(screen->findChild<QLineEdit*>("password"), "pw");
    QTest::keyClick(screen->findChild<QLineEdit*>("password"), Qt::Key_Return);

    auto* code = screen->findChild<QLabel*>("code");
    // The code must be visible and a wait already parked, or the release() below would have
    // nothing to let go.
    ASSERT_TRUE(spinUntil([&] { return code->isVisible() && polls.waiting == 1; }));
    ASSERT_TRUE(accounts.latestCode().has_value());
    EXPECT_EQ(code->text(), *accounts.latestCode());

    // Still pending at the first poll; approved before the second.
    polls.release();
    // A second wait proves that the first poll was answered while the sign-in was still pending.
    ASSERT_TRUE(spinUntil([&] { return polls.waits.size() == 2; }));
    EXPECT_TRUE(model.phase().is(Kind::signedOut));
    ASSERT_TRUE(accounts.decide(code->text(), standin::StandInAccounts::SigninState::approved));
    polls.release();

    ASSERT_TRUE(spinUntil([&] { return model.phase().is(Kind::signedIn); }));
    EXPECT_EQ(model.phase().account()->name, "Bea");
    EXPECT_TRUE(model.session().hasSession());
    // processEvents() outside exec() leaves deleteLater() objects alive, so they are flushed here.
    // Pointers into the sign-in screen, such as code, are not used after this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(root->screen()->objectName(), "shell");

    SettingsView settings(model, menuBar, Theme::standard());
    QStringList lines;
    for (auto* label : settings.findChild<QWidget*>("account")->findChildren<QLabel*>())
        lines << label->text();
    EXPECT_EQ(lines, (QStringList{"Signed in as Bea (bea)", "Server: 127.0.0.1"}));
    qunsetenv("QUORB_HOST");
}
