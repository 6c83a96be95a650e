// Lecture in the whole application: an account cleared for Lecture signs in on the stand-in,
// switches Lecture on from its screen and listens to a recording through the real transcriber
// and the command-line stand-in; the question reaches the island and the transcript window.
// Quitting while listening waits for the stop and leaves no child process behind.
#include "AsyncTest.h"
#include "Classes/ClassStore.h"
#include "FileAudioInput.h"
#include "LectureHost.h"
#include "LectureView.h"
#include "LiveSession.h"
#include "MenuBar.h"
#include "MockSession.h"
#include "ModuleController.h"
#include "OneScreenDesktop.h"
#include "Preferences.h"
#include "QuitPath.h"
#include "QuorbApplication.h"
#include "RootView.h"
#include "ServiceStandIn.h"
#include "SessionRig.h"
#include "ShellView.h"
#include "StandInAccounts.h"
#include "SystemTray.h"
#include "TestHome.h"
#include "TranscriptFeed.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>

using namespace quorb;
using quorb::lecture::ControllerHost;
using quorb::lecture::FileAudioInput;
using quorb::lecture::LectureHost;
using quorb::lecture::LectureView;
using quorb::lecture::SessionState;
namespace rig = quorb::lecture::rig;
using quorb::test::spinUntil;

namespace {

// The pids the stand-in tool wrote, one a line.
QList<qint64> fixturePids(const QString& file) {
    QList<qint64> pids;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return pids;
    for (const QByteArray& line : f.readAll().split('\n')) {
        bool ok = false;
        const qint64 pid = line.trimmed().toLongLong(&ok);
        if (ok)
            pids << pid;
    }
    return pids;
}

bool alive(qint64 pid) {
    return ::kill(pid_t(pid), 0) == 0;
}

// Presses the button titled `text` of the modal dialog once it is up.
void pressInModal(const QString& text) {
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, text] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        for (QPushButton* button : modal->findChildren<QPushButton*>()) {
            if (button->text() == text)
                button->click();
        }
    });
    poll->start();
}

// The action titled `text` in `menu`, its submenus included, as the user finds it: each menu
// built as it opens.
QAction* findAction(QMenu* menu, const QString& text) {
    Q_EMIT menu->aboutToShow();
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (QMenu* sub = action->menu()) {
            if (QAction* found = findAction(sub, text))
                return found;
        }
    }
    return nullptr;
}

TEST(LectureEndToEnd, ListenInTheApplicationThenQuitWhileListening) {
    test::TestHome::reset();
    standin::ServiceStandIn standIn;
    ASSERT_TRUE(standIn.start()) << standIn.errorString().toStdString();
    standin::StandInCertificate::shared().trustInThisProcess();
    standIn.part<standin::StandInAccounts>().addUser(
        {"lea", "pw", "Lea", {}, {"lecture"}, {}, /*approvesSignins=*/false});
    qputenv("QUORB_HOST", standIn.hostAndPort().toUtf8());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString engineDir = dir.filePath(QStringLiteral("engine"));
    ASSERT_TRUE(QDir().mkdir(engineDir));
    QFile::setPermissions(engineDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString recording =
        QDir(QStringLiteral(QUORB_LECTURE_AUDIO_FIXTURES)).filePath("capital-of-france.wav");

    Preferences defaults;
    lecture::LectureController::Services services;
    services.supported = [] { return true; };
    LectureHost* madeHost = nullptr;
    services.makeHost = [&](std::function<void()> onChange) -> std::unique_ptr<ControllerHost> {
        LectureHost::Options options;
        options.dataFolder = dir.filePath(QStringLiteral("data"));
        options.lecturesFolder = dir.filePath(QStringLiteral("Lectures"));
        // The recording stands in for the microphone; the transcript is the real writer's.
        options.services = rig::services(recording, FileAudioInput::Pace::realTime, {});
        // The session's own question lanes and the real transcript writer.
        options.services.makeWriter = nullptr;
        options.services.makeLanes = nullptr;
        options.speakerDetection = [] { return false; };
        if (QGuiApplication::platformName() == QStringLiteral("offscreen"))
            options.notch.environment = std::make_shared<quorb::lecture::fakes::OneScreenDesktop>();
        options.makeAnswerer = [engineDir](const QString& lane) {
            return rig::fixtureEngine(lane, QStringLiteral(QUORB_LECTURE_TOOL_FIXTURE), engineDir);
        };
        auto host = std::make_unique<LectureHost>(std::move(onChange), std::move(options));
        madeHost = host.get();
        return host;
    };
    auto* controller = new lecture::LectureController(defaults, std::move(services));

    int terminated = 0;
    QuorbApplication::Parts parts;
    parts.session = std::make_unique<LiveSession>(
        SessionStore(test::TestHome::path() + "/session", SessionStore::Secrets::none));
    parts.lecture.reset(controller);
    parts.terminate = [&] { ++terminated; };
    QuorbApplication application(std::move(parts));
    auto* root = new RootView(application.model(), application.menuBar(), Theme::standard());
    root->modules = application.modules();
    application.setMainContent(root);
    application.willFinishLaunching();
    application.didFinishLaunching();

    // Sign in.
    ASSERT_TRUE(spinUntil([&] { return root->screen()->findChild<QLineEdit*>("username"); }));
    QWidget* signIn = root->screen();
    QTest::keyClicks(signIn->findChild<QLineEdit*>("username"), "lea");
    QTest::keyClicks(signIn->findChild<QLineEdit*>("password"), "pw");
    QTest::keyClick(signIn->findChild<QLineEdit*>("password"), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return root->shell() != nullptr && controller->allowed(); }));

    // Lecture's screen: switch it on.
    root->shell()->select(QStringLiteral("lecture"));
    LectureView* view = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (view = root->findChild<LectureView*>()) != nullptr; }));
    auto* turnOn = view->findChild<QPushButton*>(QStringLiteral("Turn Lecture on"));
    ASSERT_NE(turnOn, nullptr);
    turnOn->click();
    ASSERT_TRUE(spinUntil([&] { return controller->isRunning(); }));
    ASSERT_NE(madeHost, nullptr);
    EXPECT_TRUE(madeHost->islandShown());

    // Listen.
    QPushButton* listen = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        listen = view->findChild<QPushButton*>(QStringLiteral("Listen"));
        return listen && listen->isEnabled();
    })) << view->screenLine().toStdString()
        << " / " << controller->status().toStdString();
    listen->click();
    ASSERT_TRUE(spinUntil([&] { return madeHost->state() == SessionState::listening(); },
                          std::chrono::seconds(30)))
        << madeHost->statusDetail().toStdString();
    EXPECT_EQ(view->toolbarStatus(), "listening");

    ASSERT_TRUE(spinUntil([&] { return !madeHost->notch().model().question().isEmpty(); },
                          std::chrono::seconds(60)));
    EXPECT_EQ(madeHost->notch().model().question(), "What is the capital of France?");
    EXPECT_EQ(madeHost->notch().model().answer(), "Paris.");
    ASSERT_TRUE(spinUntil([&] { return !madeHost->transcriptFeed().rows().empty(); },
                          std::chrono::seconds(60)));
    view->findChild<QPushButton*>(QStringLiteral("Transcript"))->click();

    // Quit while listening: the quit waits for the stop.
    ASSERT_EQ(madeHost->state(), SessionState::listening());
    application.quitPath().request();
    EXPECT_EQ(terminated, 0);
    ASSERT_TRUE(spinUntil([&] { return terminated == 1; }, std::chrono::seconds(30)));
    EXPECT_EQ(madeHost->state(), SessionState::idle());
    EXPECT_FALSE(madeHost->islandShown());
    const QList<qint64> pids = fixturePids(QDir(engineDir).filePath(QStringLiteral("pids")));
    EXPECT_FALSE(pids.isEmpty());
    for (const qint64 pid : pids)
        EXPECT_TRUE(spinUntil([&] { return !alive(pid); }, std::chrono::seconds(5))) << pid;
    qunsetenv("QUORB_HOST");
}

// On a desktop without a tray (GNOME's own) the lecture menu is in the window's menu bar: from
// there the user deletes every class's voiceprints.
TEST(LectureEndToEnd, WithoutATrayTheWindowsMenuBarDeletesTheVoiceprints) {
    test::TestHome::reset();
    SystemTray::setAvailable(false);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.filePath(QStringLiteral("data"));
    {
        lecture::ClassStore store(data);
        for (const QString& name : {QStringLiteral("Biology"), QStringLiteral("History")}) {
            const lecture::LectureClass made = store.create(name);
            store.saveProfiles(
                {lecture::VoiceProfile::make(QUuid::createUuid(), QStringLiteral("Emrik"),
                                             lecture::SpeakerRole::student, {1, 0, 0}, 10,
                                             QDateTime::currentDateTimeUtc())},
                made.id);
        }
    }

    Preferences defaults;
    defaults.setValue(lecture::LectureController::onKey, true);
    lecture::LectureController::Services services;
    services.supported = [] { return true; };
    services.makeHost = [&](std::function<void()> onChange) -> std::unique_ptr<ControllerHost> {
        LectureHost::Options options;
        options.dataFolder = data;
        options.lecturesFolder = dir.filePath(QStringLiteral("Lectures"));
        options.speakerDetection = [] { return false; };
        if (QGuiApplication::platformName() == QStringLiteral("offscreen"))
            options.notch.environment = std::make_shared<quorb::lecture::fakes::OneScreenDesktop>();
        return std::make_unique<LectureHost>(std::move(onChange), std::move(options));
    };
    auto* controller = new lecture::LectureController(defaults, std::move(services));

    int terminated = 0;
    QuorbApplication::Parts parts;
    parts.session = std::make_unique<MockSession>(
        QSet<QString>{QStringLiteral("desk"), QStringLiteral("lecture")});
    parts.lecture.reset(controller);
    parts.terminate = [&] { ++terminated; };
    QuorbApplication application(std::move(parts));
    auto* root = new RootView(application.model(), application.menuBar(), Theme::standard());
    root->modules = application.modules();
    application.setMainContent(root);
    application.willFinishLaunching();
    application.didFinishLaunching();

    ASSERT_TRUE(spinUntil([&] { return root->screen()->findChild<QLineEdit*>("username"); }));
    QWidget* signIn = root->screen();
    QTest::keyClicks(signIn->findChild<QLineEdit*>("username"), "orvid");
    QTest::keyClicks(signIn->findChild<QLineEdit*>("password"), "pw");
    QTest::keyClick(signIn->findChild<QLineEdit*>("password"), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return controller->isRunning(); }, std::chrono::seconds(30)));

    QMenu* lectureMenu = nullptr;
    for (QAction* action : application.mainWindow()->menuBar()->actions()) {
        if (action->text() == QStringLiteral("Lecture") && action->isVisible())
            lectureMenu = action->menu();
    }
    ASSERT_NE(lectureMenu, nullptr) << "a Lecture menu in the window's menu bar";
    QAction* deleteAll = findAction(lectureMenu, QStringLiteral("Delete all voice data…"));
    ASSERT_NE(deleteAll, nullptr);
    pressInModal(QStringLiteral("Delete all"));
    deleteAll->trigger();

    lecture::ClassStore store(data);
    const QList<lecture::LectureClass> classes = store.list();
    EXPECT_EQ(classes.size(), 2);
    for (const lecture::LectureClass& each : classes)
        EXPECT_TRUE(store.loadProfiles(each.id).empty()) << each.name.toStdString();

    application.quitPath().request();
    ASSERT_TRUE(spinUntil([&] { return terminated == 1; }, std::chrono::seconds(30)));
    SystemTray::setAvailable(std::nullopt);
}

} // namespace
