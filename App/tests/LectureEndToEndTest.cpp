// Lecture in the whole application: an account cleared for Lecture signs in on the stand-in,
// switches Lecture on from its screen and listens to a recording through the real transcriber
// and the command-line stand-in; the question reaches the island and the transcript window.
// Quitting while listening waits for the stop, quitting while a summary never comes does not
// wait for it, and neither leaves a child process behind.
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
#include "TembrelError.h"
#include "TestHome.h"
#include "TranscriptFeed.h"
#include "TranscriptFolder.h"
#include "WavFile.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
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
using quorb::lecture::AudioBuffer;
using quorb::lecture::ControllerHost;
using quorb::lecture::EnvironmentMap;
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
    // No file means that the tool did not run. The empty list makes expectNoToolLeft() fail rather
    // than pass on nothing.
    if (!f.open(QIODevice::ReadOnly))
        return pids;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // Splitting leaves an empty piece after the last newline. It must not become pid 0, which
        // kill() takes to mean the caller's own process group.
        bool ok = false;
        const qint64 pid = line.trimmed().toLongLong(&ok);
        if (ok)
            pids << pid;
    }
    return pids;
}

// Signal 0 delivers nothing and just tests whether the process can be signalled. A child that has
// exited but is not reaped yet still counts as alive, so the caller polls.
bool alive(qint64 pid) {
    return ::kill(pid_t(pid), 0) == 0;
}

// Presses the button titled `text` of the modal dialog once it is up.
void pressInModal(const QString& text) {
    // A modal dialog can run its own event loop inside the call that opens it, so the press has to
    // be arranged beforehand. The timer then fires in that nested loop and finds the dialog.
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, text] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // Stopped before the click, so that no later tick looks for another dialog. The deletion
        // is deferred because this code runs from the timer's own signal.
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

// The whole application on the stand-in with an account cleared for Lecture; its lecture hears
// a recording through the real transcriber and asks the command-line stand-in.
class LectureInTheApplication : public ::testing::Test {
protected:
    void SetUp() override {
        test::TestHome::reset();
        ASSERT_TRUE(standIn.start()) << standIn.errorString().toStdString();
        standin::StandInCertificate::shared().trustInThisProcess();
        standIn.part<standin::StandInAccounts>().addUser(
            {"lea", "pw", "Lea", {}, {"lecture"}, {}, /*approvesSignins=*/false});
        qputenv("QUORB_HOST", standIn.hostAndPort().toUtf8());
        ASSERT_TRUE(dir.isValid());
        engineDir = dir.filePath(QStringLiteral("engine"));
        ASSERT_TRUE(QDir().mkdir(engineDir));
        QFile::setPermissions(engineDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void TearDown() override { qunsetenv("QUORB_HOST"); }

    // Starts the application with its lecture hearing `recording`; the stand-in tool also gets
    // `toolEnvironment`.
    void launch(const AudioBuffer& recording, const EnvironmentMap& toolEnvironment = {},
                std::optional<double> quitTimeout = {}) {
        lecture::LectureController::Services services;
        services.supported = [] { return true; };
        services.quitTimeout = quitTimeout;
        // The recording and the tool's environment are captured by value: the host is made when
        // Lecture is switched on, after launch() has returned, and by then the arguments behind
        // its reference parameters may be gone.
        services.makeHost = [this, recording, toolEnvironment](
                                std::function<void()> onChange) -> std::unique_ptr<ControllerHost> {
            LectureHost::Options options;
            options.dataFolder = dir.filePath(QStringLiteral("data"));
            options.lecturesFolder = dir.filePath(QStringLiteral("Lectures"));
            // The recording stands in for the microphone; the transcript is the real writer's.
            options.services = rig::services(QString(), FileAudioInput::Pace::realTime, {});
            // Takes the place of the capture that rig::services() set up. The recording plays at
            // its real pace, so the waits in the tests must allow for its full length.
            options.services.makeCapture = [recording] {
                return std::make_unique<lecture::AudioCapture>(
                    std::make_unique<FileAudioInput>(recording, FileAudioInput::Pace::realTime));
            };
            // The session's own question lanes and the real transcript writer.
            options.services.makeWriter = nullptr;
            options.services.makeLanes = nullptr;
            options.speakerDetection = [] { return false; };
            if (QGuiApplication::platformName() == QStringLiteral("offscreen"))
                options.notch.environment =
                    std::make_shared<quorb::lecture::fakes::OneScreenDesktop>();
            options.makeAnswerer = [this, toolEnvironment](const QString& lane) {
                return rig::fixtureEngine(lane, QStringLiteral(QUORB_LECTURE_TOOL_FIXTURE),
                                          engineDir, toolEnvironment);
            };
            auto host = std::make_unique<LectureHost>(std::move(onChange), std::move(options));
            // A plain pointer for the test to look through. Ownership goes to the controller with
            // the return, so it is valid for as long as the controller keeps the host.
            madeHost = host.get();
            return host;
        };
        // parts.lecture takes ownership below and passes it on with the parts. The pointer kept
        // here is for the tests' own queries.
        controller = new lecture::LectureController(defaults, std::move(services));

        QuorbApplication::Parts parts;
        parts.session = std::make_unique<LiveSession>(
            SessionStore(test::TestHome::path() + "/session", SessionStore::Secrets::none));
        parts.lecture.reset(controller);
        // Counts the quit without carrying it out, so the test process goes on and can inspect the
        // host afterwards.
        parts.terminate = [this] { ++terminated; };
        application = std::make_unique<QuorbApplication>(std::move(parts));
        root = new RootView(application->model(), application->menuBar(), Theme::standard());
        root->modules = application->modules();
        application->setMainContent(root);
        application->willFinishLaunching();
        application->didFinishLaunching();
    }

    // Signs in, switches Lecture on from its screen and presses Listen.
    void listen() {
        ASSERT_TRUE(spinUntil([&] { return root->screen()->findChild<QLineEdit*>("username"); }));
        QWidget* signIn = root->screen();
        QTest::keyClicks(signIn->findChild<QLineEdit*>("username"), "lea");
        QTest::keyClicks(signIn->findChild<QLineEdit*>("password"), "pw");
        QTest::keyClick(signIn->findChild<QLineEdit*>("password"), Qt::Key_Return);
        // Being allowed depends on the account: SetUp() added this user with "lecture", and
        // without it the wait would run out.
        ASSERT_TRUE(spinUntil([&] { return root->shell() != nullptr && controller->allowed(); }));

        root->shell()->select(QStringLiteral("lecture"));
        ASSERT_TRUE(spinUntil([&] { return (view = root->findChild<LectureView*>()) != nullptr; }));
        // findChild() goes by the object name and not by the visible text, so the buttons' object
        // names must stay as they are spelled here.
        auto* turnOn = view->findChild<QPushButton*>(QStringLiteral("Turn Lecture on"));
        ASSERT_NE(turnOn, nullptr);
        turnOn->click();
        ASSERT_TRUE(spinUntil([&] { return controller->isRunning(); }));
        ASSERT_NE(madeHost, nullptr);
        EXPECT_TRUE(madeHost->islandShown());

        QPushButton* button = nullptr;
        // The button is looked up again on each turn, as the view may replace it when Lecture's
        // state changes. The wait for it to be enabled matters, because click() on a disabled
        // button does nothing.
        ASSERT_TRUE(spinUntil([&] {
            button = view->findChild<QPushButton*>(QStringLiteral("Listen"));
            return button && button->isEnabled();
        })) << view->screenLine().toStdString()
            << " / " << controller->status().toStdString();
        button->click();
        // Starting can take a while, hence the longer limit. The state is asked of the host
        // itself, and the view's toolbar is then checked against it.
        ASSERT_TRUE(spinUntil([&] { return madeHost->state() == SessionState::listening(); },
                              std::chrono::seconds(30)))
            << madeHost->statusDetail().toStdString();
        EXPECT_EQ(view->toolbarStatus(), "listening");
    }

    // Every process the stand-in tool became has ended.
    void expectNoToolLeft() {
        const QList<qint64> pids = fixturePids(QDir(engineDir).filePath(QStringLiteral("pids")));
        // With an empty list the loop below would pass without having checked a single process.
        EXPECT_FALSE(pids.isEmpty());
        for (const qint64 pid : pids)
            EXPECT_TRUE(spinUntil([&] { return !alive(pid); }, std::chrono::seconds(5))) << pid;
    }

    standin::ServiceStandIn standIn;
    QTemporaryDir dir;
    QString engineDir;
    Preferences defaults;
    lecture::LectureController* controller = nullptr;
    LectureHost* madeHost = nullptr;
    int terminated = 0;
    std::unique_ptr<QuorbApplication> application;
    RootView* root = nullptr;
    LectureView* view = nullptr;
};

// A recording of one question, "What is the capital of France?", which is what the island is
// expected to show.
AudioBuffer capitalOfFrance() {
    return lecture::WavFile::read(
        QDir(QStringLiteral(QUORB_LECTURE_AUDIO_FIXTURES)).filePath("capital-of-france.wav"));
}

TEST_F(LectureInTheApplication, ListenThenQuitWhileListening) {
    launch(capitalOfFrance());
    listen();
    // A failed ASSERT in listen() returns from listen() alone. The test has to stop itself here,
    // since view and madeHost may still be null.
    if (HasFatalFailure())
        return;

    ASSERT_TRUE(spinUntil([&] { return !madeHost->notch().model().question().isEmpty(); },
                          std::chrono::seconds(60)));
    EXPECT_EQ(madeHost->notch().model().question(), "What is the capital of France?");
    // Read without a further wait, so the answer must be in the model by the time the question is
    // first seen there.
    EXPECT_EQ(madeHost->notch().model().answer(), "Paris.");
    ASSERT_TRUE(spinUntil([&] { return !madeHost->transcriptFeed().rows().empty(); },
                          std::chrono::seconds(60)));
    // Opened before the quit, so that the quit also has to cope with the transcript window.
    view->findChild<QPushButton*>(QStringLiteral("Transcript"))->click();

    // Quit while listening: the quit waits for the stop.
    ASSERT_EQ(madeHost->state(), SessionState::listening());
    application->quitPath().request();
    // request() returns while the stop is still under way. The count reaches 1 later, and by then
    // the host must be idle and the island gone.
    EXPECT_EQ(terminated, 0);
    ASSERT_TRUE(spinUntil([&] { return terminated == 1; }, std::chrono::seconds(30)));
    EXPECT_EQ(madeHost->state(), SessionState::idle());
    EXPECT_FALSE(madeHost->islandShown());
    expectNoToolLeft();
}

// Stop, then SIGTERM (a session manager ending the desktop) while a tool that never answers, and
// ignores SIGTERM itself, makes the summary: Quorb quits within its bound, the transcript final
// and saying the summary is unavailable, and no process of the tool is left.
TEST_F(LectureInTheApplication, StopThenTerminationCutsOffASummaryThatNeverComes) {
    // The question said often enough for a summary (over 200 characters), a moment apart.
    const AudioBuffer once = capitalOfFrance();
    std::vector<float> samples;
    // Silence of 0.6 seconds: at a rate of 16000, for example, 0.6 * 16000 = 9600 zero samples.
    const std::vector<float> pause(std::size_t(once.format.sampleRate * 0.6), 0.0f);
    // The question has 30 characters, so nine repeats give about 270. Even if two were not
    // recognised, 7 * 30 = 210 would still pass the 200 that the wait below asks for.
    for (int i = 0; i < 9; ++i) {
        const std::vector<float> spoken = once.toFloat();
        samples.insert(samples.end(), spoken.begin(), spoken.end());
        samples.insert(samples.end(), pause.begin(), pause.end());
    }
    EnvironmentMap tool;
    tool.insert(QStringLiteral("FIXTURE_ONESHOT_MODE"), QStringLiteral("ignore-term"));
    // Longer than any wait in this test, so the summary cannot finish by itself and has to be cut
    // off.
    tool.insert(QStringLiteral("FIXTURE_SECONDS"), QStringLiteral("600"));
    // The host's own cut-off plus 4 seconds for the rest of the quit. The controller gets this
    // value as its limit, and the measured time is held against the same value below.
    const double quitTimeout = LectureHost::cutOffSeconds() + 4;
    launch(AudioBuffer::fromFloat(once.format.sampleRate, 1, samples), tool, quitTimeout);
    // Must come before the raise() further down: without a handler, SIGTERM would end the test
    // process.
    application->quitPath().handleTerminationSignal();
    listen();
    if (HasFatalFailure())
        return;
    lecture::LectureSession& session = madeHost->session();
    // The summary needs this much text, so Stop must not be pressed before the transcriber has
    // delivered it.
    ASSERT_TRUE(spinUntil([&] { return session.buffer().totalCharacters() > 200; },
                          std::chrono::seconds(90)));

    view->findChild<QPushButton*>(QStringLiteral("Stop"))->click();
    // The signal has to arrive while the summary is being made, or there would be nothing to cut
    // off. This status text marks that moment.
    ASSERT_TRUE(spinUntil([&] { return session.statusDetail() == QStringLiteral("Summarizing…"); },
                          std::chrono::seconds(30)));
    // Started before the signal is raised, so the measured time covers the whole quit.
    QElapsedTimer elapsed;
    elapsed.start();
    ::raise(SIGTERM);
    // Meanwhile the window says that quorb quits, and what it finishes first.
    ASSERT_TRUE(spinUntil([&] { return view->toolbarStatus() == QStringLiteral("quitting"); }));
    // From here the window is read without waiting again, so the title, the labels and the button
    // must have changed by the time the toolbar says "quitting".
    EXPECT_EQ(application->mainWindow()->windowTitle(), QStringLiteral("quorb — quitting…"));
    const auto* status = view->findChild<QLabel*>(QStringLiteral("lectureStatus"));
    ASSERT_NE(status, nullptr);
    // The time limit follows in the text, so just the beginning is compared.
    EXPECT_TRUE(status->text().startsWith(
        QStringLiteral("Quitting once the lecture's transcript is written (at most ")))
        << status->text().toStdString();
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("lectureDetail"))->text(),
              QStringLiteral("Summarizing…"));
    EXPECT_FALSE(view->findChild<QPushButton*>(QStringLiteral("Listen"))->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return terminated == 1; }, std::chrono::seconds(60)));
    RecordProperty("quit_ms", int(elapsed.elapsed()));
    EXPECT_LT(elapsed.elapsed(), qint64(quitTimeout * 1000));

    EXPECT_EQ(madeHost->state(), SessionState::idle());
    // The session is still there to be asked for its class: the quit was merely counted, so the
    // application and its host live on until the fixture is destroyed.
    const QDir folder(lecture::TranscriptFolder::path(session.currentClass().folderName()));
    // The transcript, beside the class's question log.
    QStringList files = folder.entryList({QStringLiteral("*.md")}, QDir::Files);
    files.removeAll(QStringLiteral("Questions.md"));
    // A single file shows that the cut-off finished the transcript already begun and did not start
    // a second one beside it.
    ASSERT_EQ(files.size(), 1) << files.join(u' ').toStdString();
    QFile file(folder.filePath(files.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Heading and notice are matched as one string, so the notice must stand directly where the
    // key points would have been.
    EXPECT_TRUE(text.contains(
        QStringLiteral("## Key points\n\n_Summary unavailable: quorb quit before it was ready._")))
        << text.toStdString();
    // This section has to be there as well, which shows that the file was completed and not simply
    // broken off at the summary.
    EXPECT_TRUE(text.contains(QStringLiteral("\n## Timing\n"))) << text.toStdString();
    expectNoToolLeft();
}

// On a desktop without a tray (GNOME's own) the lecture menu is in the window's menu bar: from
// there the user deletes every class's voiceprints.
TEST(LectureEndToEnd, WithoutATrayTheWindowsMenuBarDeletesTheVoiceprints) {
    test::TestHome::reset();
    // Forces the case without a tray whatever the desktop offers. The setting outlasts this test's
    // objects, so the last line takes it back with nullopt.
    SystemTray::setAvailable(false);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.filePath(QStringLiteral("data"));
    {
        // This store lives in a scope of its own and is gone before the application starts, so the
        // application has to find the voiceprints in the folder.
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
    // Lecture is already on in the preferences, so it starts by itself after the sign-in and its
    // screen is not needed here.
    defaults.setValue(lecture::LectureController::onKey, true);
    lecture::LectureController::Services services;
    services.supported = [] { return true; };
    // Capturing by reference works here, unlike in launch(): the folder and its path are locals of
    // this test, declared before the application and therefore destroyed after it.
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
        // A hidden menu of the same title does not count, since the user could not open it.
        if (action->text() == QStringLiteral("Lecture") && action->isVisible())
            lectureMenu = action->menu();
    }
    ASSERT_NE(lectureMenu, nullptr) << "a Lecture menu in the window's menu bar";
    QAction* deleteAll = findAction(lectureMenu, QStringLiteral("Delete all voice data…"));
    ASSERT_NE(deleteAll, nullptr);
    // Arranged before trigger(), which opens the confirmation: the deletion is checked straight
    // after it, so the dialog must be answered while trigger() is still running.
    pressInModal(QStringLiteral("Delete all"));
    deleteAll->trigger();

    // A fresh store reads the folder again, so the checks see what is on disk and not what the
    // application holds in memory.
    lecture::ClassStore store(data);
    const QList<lecture::LectureClass> classes = store.list();
    // Both classes must still be listed: the command deletes their voiceprints and leaves the
    // classes.
    EXPECT_EQ(classes.size(), 2);
    for (const lecture::LectureClass& each : classes)
        EXPECT_TRUE(store.loadProfiles(each.id).empty()) << each.name.toStdString();

    // Goes through the regular quit, so that Lecture has stopped before the application is
    // destroyed at the end of the test.
    application.quitPath().request();
    ASSERT_TRUE(spinUntil([&] { return terminated == 1; }, std::chrono::seconds(30)));
    SystemTray::setAvailable(std::nullopt);
}

} // namespace
