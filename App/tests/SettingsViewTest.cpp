/*
 * Shows a SettingsView for a chosen session and tray state and checks the keep-running switch and
 * the account lines. The Settings fixture fixes the tray answer and clears the stored choice
 * before a test shows the view. The switch tests compare what is shown with what is stored, and in
 * part with whether the menu bar has its item. The account tests load the model and read the
 * labels as the phase changes.
 */
#include "SettingsView.h"
#include "AppModel.h"
#include "AsyncTest.h"
#include "FakeLecture.h"
#include "MenuBar.h"
#include "MockSession.h"
#include "Preferences.h"
#include "ScriptedSession.h"
#include "ServiceOrigin.h"
#include "SystemTray.h"
#include "TextBound.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace quorb;
using quorb::test::FakeLecture;
using quorb::test::ScriptedSession;
using quorb::test::spinUntil;
using Kind = AppModel::Phase::Kind;

namespace {

const QString keepRunningSetting = QStringLiteral("quorb.keepRunning");

// The view comes last, so it is destroyed before the model and the menu bar it was given.
struct Settings {
    Preferences defaults;
    FakeLecture lecture;
    MenuBar menuBar{defaults, lecture};
    AppModel model;
    SettingsView view{model, menuBar, Theme::standard()};

    // A desktop with a tray unless the test says otherwise.
    explicit Settings(std::unique_ptr<QuorbSession> session, bool tray = true)
        : model(std::move(session), {}) {
        // This body runs after the view is built, so the tray answer counts where it is read
        // later, as on show().
        SystemTray::setAvailable(tray);
        // The key starts out absent, which the checks that showing stores nothing depend on.
        defaults.remove(keepRunningSetting);
    }
    // The tray answer is set through a static call and would outlast this object, so it is taken
    // back for the tests that follow.
    ~Settings() { SystemTray::setAvailable(std::nullopt); }
    QCheckBox* keepRunning() { return view.findChild<QCheckBox*>("keepRunning"); }
    QStringList accountLines() {
        // A label given to deleteLater() can still be found as a child until the deletion runs.
        // Without this step, lines of the previous phase could be read along with the new ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList lines;
        for (auto* label : view.findChild<QWidget*>("account")->findChildren<QLabel*>())
            lines << label->text();
        return lines;
    }
    // Null when the account part has no such button. Pending deletions are not run here, so after
    // a phase change call accountLines() first.
    QPushButton* signOut() {
        return view.findChild<QWidget*>("account")->findChild<QPushButton*>("signOut");
    }
};

std::unique_ptr<QuorbSession> offline() {
    return std::make_unique<MockSession>(QSet<QString>{"desk"});
}

} // namespace

TEST(SettingsView, ShowingStoresNothingAndASwitchByTheUserIsStored) {
    // Lecture wanted: the switch shows on, and opening the window stores nothing.
    {
        Settings s(offline());
        // With no stored choice, these three together make the switch show on.
        s.lecture.supported = s.lecture.on = s.lecture.allow = true;
        s.view.show();
        EXPECT_TRUE(s.keepRunning()->isChecked());
        EXPECT_FALSE(s.defaults.contains(keepRunningSetting));

        QTest::mouseClick(s.keepRunning(), Qt::LeftButton);
        EXPECT_EQ(s.defaults.boolValue(keepRunningSetting), false);
        EXPECT_NE(s.menuBar.statusItem(), nullptr) << "Lecture still wants the item";
    }
    // Not wanted: switching on stores true and adds the item; off again removes it.
    {
        // The new fixture clears the key, so the false stored by the block above does not count as
        // a choice here.
        Settings s(offline());
        s.view.show();
        EXPECT_FALSE(s.keepRunning()->isChecked());
        EXPECT_FALSE(s.defaults.contains(keepRunningSetting));
        QTest::mouseClick(s.keepRunning(), Qt::LeftButton);
        EXPECT_EQ(s.defaults.boolValue(keepRunningSetting), true);
        EXPECT_NE(s.menuBar.statusItem(), nullptr);
        QTest::mouseClick(s.keepRunning(), Qt::LeftButton);
        EXPECT_EQ(s.defaults.boolValue(keepRunningSetting), false);
        // Lecture does not want the item in this block, so the user's choice alone decides and
        // switching off removes it.
        EXPECT_EQ(s.menuBar.statusItem(), nullptr);
    }
}

TEST(SettingsView, TheKeepRunningNoteNamesTheSystemTrayOrWhyItIsOff) {
    {
        Settings s(offline());
        s.view.show();
        EXPECT_EQ(s.view.findChild<QLabel*>("keepRunningNote")->text(),
                  "Closing the window doesn't quit: quorb, and the Lecture island, stay in the "
                  "system tray.");
    }
    // No tray: the switch is off and cannot be turned on, whatever is stored, and says why;
    // showing it stores nothing.
    Settings s(offline(), false);
    s.defaults.setValue(keepRunningSetting, true);
    // A stored true and a wanting Lecture would each speak for the switch being on; the missing
    // tray outweighs both.
    s.lecture.supported = s.lecture.on = s.lecture.allow = true;
    s.view.show();
    EXPECT_FALSE(s.keepRunning()->isChecked());
    EXPECT_FALSE(s.keepRunning()->isEnabled());
    EXPECT_EQ(s.view.findChild<QLabel*>("keepRunningNote")->text(),
              "This desktop has no system tray, so closing the window quits quorb.");
    // A disabled check box ignores the click, so the stored true is still there afterwards.
    QTest::mouseClick(s.keepRunning(), Qt::LeftButton);
    EXPECT_EQ(s.defaults.boolValue(keepRunningSetting), true);
}

TEST(SettingsView, AccountLinesFollowThePhase) {
    Settings s(offline());
    s.view.show();
    EXPECT_EQ(s.accountLines(), QStringList{"Not signed in."});

    s.model.load();
    ASSERT_TRUE(spinUntil([&] { return s.model.phase().is(Kind::signedIn); }));
    EXPECT_EQ(s.accountLines(),
              (QStringList{"Signed in as Orvid (orvid)", "Mock mode: nothing is sent."}));

    QTest::mouseClick(s.signOut(), Qt::LeftButton);
    EXPECT_TRUE(s.model.phase().is(Kind::signedOut));
    EXPECT_EQ(s.accountLines(), QStringList{"Not signed in."});
    EXPECT_EQ(s.signOut(), nullptr);
}

TEST(SettingsView, TheLiveSessionNamesTheServiceHost) {
    auto* session = new ScriptedSession;
    // Held, so the phase stays at loading while the lines and the missing button are checked.
    session->answer(ScriptedSession::account("ada"), /*held=*/true);
    Settings s{std::unique_ptr<QuorbSession>(session)};
    s.model.load();
    EXPECT_EQ(s.accountLines(), QStringList{"Not signed in."}) << "while loading";
    EXPECT_EQ(s.view.findChild<QPushButton*>("signOut"), nullptr);
    // The fetch must already be waiting here, since a release that comes before it would be lost.
    session->release();
    ASSERT_TRUE(spinUntil([&] { return s.model.phase().is(Kind::signedIn); }));
    EXPECT_EQ(s.accountLines(),
              (QStringList{"Signed in as ADA (ada)", "Server: " + ServiceOrigin::current().host}));
}

// The account's name comes from the service: a megabyte without a space, with more lines after
// it, shows as its first line, cut to one line's worth.
TEST(SettingsView, AnAccountNameOfAMegabyteShowsItsFirstLineBounded) {
    // 1 << 20 is 1,048,576 characters with no place to break, so only a length limit can shorten
    // the line.
    const QString huge(1 << 20, u'o');
    auto* session = new ScriptedSession;
    session->answer(Account(QStringLiteral("ada"), huge + QStringLiteral("\nsecond"), {},
                            QSet<QString>{"desk"}));
    Settings s{std::unique_ptr<QuorbSession>(session)};
    s.model.load();
    ASSERT_TRUE(spinUntil([&] { return s.model.phase().is(Kind::signedIn); }));
    // The expected name is bounded from `huge` alone, so "second" must not appear. value(0) gives
    // an empty string when there are no lines, which fails the comparison without reading past the
    // end.
    EXPECT_EQ(s.accountLines().value(0),
              "Signed in as " + TextBound::name(huge) + QStringLiteral(" (ada)"));
}
