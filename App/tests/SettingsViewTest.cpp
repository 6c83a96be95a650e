#include "SettingsView.h"
#include "AppModel.h"
#include "AsyncTest.h"
#include "FakeLecture.h"
#include "MenuBar.h"
#include "MockSession.h"
#include "Preferences.h"
#include "ScriptedSession.h"
#include "ServiceOrigin.h"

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

const QString keepRunningKey = QStringLiteral("quorb.keepRunning");

struct Settings {
    Preferences defaults;
    FakeLecture lecture;
    MenuBar menuBar{defaults, lecture};
    AppModel model;
    SettingsView view{model, menuBar, Theme::standard()};

    explicit Settings(std::unique_ptr<QuorbSession> session)
        : model(std::move(session), {}) {
        defaults.remove(keepRunningKey);
    }
    QCheckBox* keepRunning() { return view.findChild<QCheckBox*>("keepRunning"); }
    QStringList accountLines() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList lines;
        for (auto* label : view.findChild<QWidget*>("account")->findChildren<QLabel*>())
            lines << label->text();
        return lines;
    }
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
        s.lecture.supported = s.lecture.on = s.lecture.allow = true;
        s.view.show();
        EXPECT_TRUE(s.keepRunning()->isChecked());
        EXPECT_FALSE(s.defaults.contains(keepRunningKey));

        QTest::mouseClick(s.keepRunning(), Qt::LeftButton);
        EXPECT_EQ(s.defaults.boolValue(keepRunningKey), false);
        EXPECT_NE(s.menuBar.statusItem(), nullptr) << "Lecture still wants the item";
    }
    // Not wanted: switching on stores true and adds the item; off again removes it.
    {
        Settings s(offline());
        s.view.show();
        EXPECT_FALSE(s.keepRunning()->isChecked());
        EXPECT_FALSE(s.defaults.contains(keepRunningKey));
        QTest::mouseClick(s.keepRunning(), Qt::LeftButton);
        EXPECT_EQ(s.defaults.boolValue(keepRunningKey), true);
        EXPECT_NE(s.menuBar.statusItem(), nullptr);
        QTest::mouseClick(s.keepRunning(), Qt::LeftButton);
        EXPECT_EQ(s.defaults.boolValue(keepRunningKey), false);
        EXPECT_EQ(s.menuBar.statusItem(), nullptr);
    }
}

TEST(SettingsView, TheKeepRunningNoteNamesTheSystemTray) {
    Settings s(offline());
    QStringList texts;
    for (const QLabel* label : s.view.findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("Closing the window doesn't quit: quorb, and the Lecture island, "
                               "stay in the system tray."))
        << texts.join('|').toStdString();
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
    session->answer(ScriptedSession::account("ada"), /*held=*/true);
    Settings s{std::unique_ptr<QuorbSession>(session)};
    s.model.load();
    EXPECT_EQ(s.accountLines(), QStringList{"Not signed in."}) << "while loading";
    EXPECT_EQ(s.view.findChild<QPushButton*>("signOut"), nullptr);
    session->release();
    ASSERT_TRUE(spinUntil([&] { return s.model.phase().is(Kind::signedIn); }));
    EXPECT_EQ(s.accountLines(),
              (QStringList{"Signed in as ADA (ada)", "Server: " + ServiceOrigin::current().host}));
}
