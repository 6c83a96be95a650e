// Lecture in the whole application: an account cleared for Lecture signs in on the stand-in,
// switches Lecture on from its screen and listens to a recording through the real transcriber
// and the command-line stand-in; the question reaches the island and the transcript window.
// Quitting while listening waits for the stop and leaves no child process behind.
#include "AsyncTest.h"
#include "FileAudioInput.h"
#include "LectureHost.h"
#include "LectureView.h"
#include "LiveSession.h"
#include "MenuBar.h"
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
#include "TestHome.h"
#include "TranscriptFeed.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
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

} // namespace
