#include "QuorbApplication.h"

#include "AppProcess.h"
#include "AsyncTest.h"
#include "AwaitSignal.h"
#include "FakeLecture.h"
#include "Install.h"
#include "KeptInside.h"
#include "MenuBar.h"
#include "OnScreens.h"
#include "Paths.h"
#include "PrivateBus.h"
#include "QuitPath.h"
#include "ScriptedSession.h"
#include "SettingsView.h"
#include "SystemTray.h"
#include "TempInstall.h"
#include "TestHome.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <stdexcept>

using namespace quorb;
using quorb::test::FakeLecture;
using quorb::test::ScriptedSession;
using quorb::test::spinUntil;

namespace {

// A Lecture controller whose shutdown lasts until the test ends it.
class SlowLecture : public FakeLecture {
    Q_OBJECT
public:
    int shutdowns = 0;
    bool shutDown = false;

    QCoro::Task<void> shutdown() override {
        ++shutdowns;
        co_await awaitSignal(this, &SlowLecture::finish, CancelToken());
        shutDown = true;
    }

Q_SIGNALS:
    void finish();
};

// The application on test parts; `terminated` counts the requests to end the event loop.
struct AppFixture {
    ScriptedSession* session = new ScriptedSession;
    SlowLecture* lecture = new SlowLecture;
    std::function<void()> installTerminate;
    int terminated = 0;
    std::unique_ptr<QuorbApplication> app;

    AppFixture() {
        test::TestHome::reset();
        QuorbApplication::Parts parts;
        parts.session.reset(session);
        parts.lecture.reset(lecture);
        parts.terminate = [this] { ++terminated; };
        parts.install = [this](std::function<void()> terminate) {
            installTerminate = terminate;
            return test::tempInstall(std::move(terminate));
        };
        app = std::make_unique<QuorbApplication>(std::move(parts));
    }
};

TEST(QuitPath, LastWindowQuitsUnlessKeepRunningOrLectureWantedWithATray) {
    struct Case {
        bool keepRunning;
        bool lectureWanted;
        bool tray;
        bool quits;
    };
    for (const Case c : {Case{false, false, true, true}, Case{true, false, true, false},
                         Case{false, true, true, false}, Case{true, true, true, false},
                         // Without a tray nothing would bring the window back.
                         Case{false, false, false, true}, Case{true, false, false, true},
                         Case{false, true, false, true}, Case{true, true, false, true}})
        EXPECT_EQ(QuitPath::quitsWithLastWindow(c.keepRunning, c.lectureWanted, c.tray), c.quits)
            << c.keepRunning << c.lectureWanted << c.tray;
}

// Closes the main window inside the event loop (Qt reports the last window only there) and
// returns how often the application asked to end.
int closeMainWindow(AppFixture& f) {
    f.app->mainWindow()->show();
    QTimer::singleShot(0, [&] {
        f.app->mainWindow()->close();
        QApplication::exit(0);
    });
    QApplication::exec();
    return f.terminated;
}

TEST(QuorbApplication, ClosingTheLastWindowFollowsKeepRunningAndLecture) {
    SystemTray::setAvailable(true);
    {
        AppFixture f;
        EXPECT_EQ(closeMainWindow(f), 1);
    }
    {
        AppFixture f;
        f.app->defaults().setValue(QStringLiteral("quorb.keepRunning"), true);
        EXPECT_EQ(closeMainWindow(f), 0);
    }
    {
        // Keep-running unset follows whether Lecture is wanted.
        AppFixture f;
        f.lecture->on = f.lecture->allow = true;
        EXPECT_EQ(closeMainWindow(f), 0);
    }
    {
        // A desktop without a tray: quorb would run on with no way back to its window.
        SystemTray::setAvailable(false);
        AppFixture f;
        f.app->defaults().setValue(QStringLiteral("quorb.keepRunning"), true);
        f.lecture->on = f.lecture->allow = true;
        EXPECT_EQ(closeMainWindow(f), 1);
    }
    SystemTray::setAvailable(std::nullopt);
}

TEST(QuorbApplication, QuittingWaitsForLectureShutdownWhoeverAsks) {
    const std::vector<std::pair<const char*, std::function<void(AppFixture&)>>> askers = {
        {"menu", [](AppFixture& f) { f.app->quitAction()->trigger(); }},
        {"menu-bar item", [](AppFixture& f) { f.app->menuBar().quit(); }},
        {"install relaunch", [](AppFixture& f) { f.installTerminate(); }},
        {"SIGTERM",
         [](AppFixture& f) {
             f.app->quitPath().handleTerminationSignal();
             ::raise(SIGTERM);
             ASSERT_TRUE(spinUntil([&] { return f.app->quitPath().requested(); }));
         }},
    };
    for (const auto& [name, ask] : askers) {
        SCOPED_TRACE(name);
        AppFixture f;
        f.lecture->on = f.lecture->allow = f.lecture->running = true;
        ask(f);
        ask(f);
        ASSERT_TRUE(spinUntil([&] { return f.lecture->shutdowns == 1; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(f.terminated, 0);

        Q_EMIT f.lecture->finish();
        ASSERT_TRUE(spinUntil([&] { return f.terminated > 0; }));
        EXPECT_TRUE(f.lecture->shutDown);
        f.app->menuBar().quit();
        QCoreApplication::processEvents();
        EXPECT_EQ(f.terminated, 1);
        EXPECT_EQ(f.lecture->shutdowns, 1);
    }
}

// A Lecture controller whose shutdown fails.
class FailingLecture : public FakeLecture {
public:
    int shutdowns = 0;
    QCoro::Task<void> shutdown() override {
        ++shutdowns;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        throw std::runtime_error("the engines would not stop");
    }
};

TEST(QuitPath, AFailedLectureShutdownStillQuits) {
    FailingLecture lecture;
    lecture.on = lecture.allow = lecture.running = true;
    int terminated = 0;
    QuitPath quit(lecture, [&] { ++terminated; });
    quit.request();
    EXPECT_TRUE(spinUntil([&] { return terminated == 1; }));
    quit.request();
    QCoreApplication::processEvents();
    EXPECT_EQ(terminated, 1);
    EXPECT_EQ(lecture.shutdowns, 1);
}

TEST(QuorbApplication, QuitsAtOnceWhenLectureIsNotRunning) {
    // Wanted but not running (the standalone application holds it): no wait.
    AppFixture f;
    f.lecture->on = f.lecture->allow = true;
    f.lecture->standalone = true;
    f.app->quitAction()->trigger();
    EXPECT_EQ(f.terminated, 1);
    EXPECT_EQ(f.lecture->shutdowns, 0);
}

TEST(QuorbApplication, SignOutIsEnabledOnlyWhileSignedIn) {
    AppFixture f;
    EXPECT_FALSE(f.app->checkForUpdatesAction()->isEnabled()); // no updater in this build
    EXPECT_TRUE(f.app->sidebarAction()->isEnabled());
    EXPECT_EQ(f.app->quitAction()->shortcut(), QKeySequence(QKeySequence::Quit));
    EXPECT_EQ(f.app->settingsAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));

    QAction* signOut = f.app->signOutAction();
    EXPECT_FALSE(signOut->isEnabled()); // checking
    f.session->token = true;
    f.session->answer(ScriptedSession::account(QStringLiteral("ada")), true);
    f.app->model().start();
    EXPECT_TRUE(f.app->model().phase().is(AppModel::Phase::Kind::loading));
    EXPECT_FALSE(signOut->isEnabled());
    f.session->release();
    ASSERT_TRUE(spinUntil([&] { return f.app->model().phase().account().has_value(); }));
    EXPECT_TRUE(signOut->isEnabled());

    // Signing out clears the Desk page caches and the outbox files, and leaves the command
    // disabled.
    const QString page = Paths::caches() + QStringLiteral("/desk-ada.json");
    const QString outbox = Paths::caches() + QStringLiteral("/messages-outbox-ada.json");
    QDir().mkpath(Paths::caches());
    for (const QString& path : {page, outbox}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    signOut->trigger();
    EXPECT_TRUE(f.app->model().phase().is(AppModel::Phase::Kind::signedOut));
    EXPECT_EQ(f.session->logouts, 1);
    EXPECT_FALSE(QFile::exists(outbox));
    ASSERT_TRUE(spinUntil([&] { return !QFile::exists(page); })); // on the cache's worker
    EXPECT_FALSE(signOut->isEnabled());
}

TEST(QuorbApplication, SettingsOpenWithCtrlCommaAndCloseWithEscapeOrCtrlW) {
    AppFixture f;
    f.app->showMain();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.app->mainWindow()));
    QWidget* settings = f.app->settingsWindow();
    const auto open = [&] {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()
                                                    : f.app->mainWindow(),
                        Qt::Key_Comma, Qt::ControlModifier);
        if (!settings->isVisible())
            return false;
        // Key presses go to the active window; the platform here activates only when asked.
        QApplication::setActiveWindow(settings);
        return QApplication::activeWindow() == settings;
    };
    ASSERT_TRUE(open());
    QTest::keyClick(settings, Qt::Key_Escape);
    EXPECT_FALSE(settings->isVisible());

    f.app->showMain();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.app->mainWindow()));
    ASSERT_TRUE(open());
    QTest::keyClick(settings, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(settings->isVisible());
}

// Whether `widget` draws the focus ring: the accent along the middle of its top edge.
bool ringOn(QWidget* widget) {
    const Theme& t = Theme::standard();
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(t.ground);
    widget->render(&image);
    const QColor c = image.pixelColor(widget->width() / 2, 1);
    return std::abs(c.red() - t.accent.red()) < 24 && std::abs(c.green() - t.accent.green()) < 24 &&
           std::abs(c.blue() - t.accent.blue()) < 24;
}

// Ctrl+, opens Settings on something a stray Space cannot sign out with: the switch, or the
// window when the switch is off for want of a tray. The keyboard opened it, so the focus shows;
// Tab goes on to Sign Out, ring and all. Opened after a click, no ring shows.
TEST(QuorbApplication, SettingsOpenOnAHarmlessControlShowingTheFocusAfterCtrlComma) {
    for (const bool tray : {true, false}) {
        SCOPED_TRACE(tray ? "with a tray" : "without a tray");
        SystemTray::setAvailable(tray);
        struct Reset {
            ~Reset() { SystemTray::setAvailable(std::nullopt); }
        } reset;
        AppFixture f;
        f.session->token = true;
        f.session->answer(ScriptedSession::account(QStringLiteral("ada")), true);
        f.app->model().start();
        f.session->release();
        ASSERT_TRUE(spinUntil([&] { return f.app->model().phase().account().has_value(); }));
        f.app->setSettingsContent(
            new SettingsView(f.app->model(), f.app->menuBar(), Theme::standard()));
        f.app->showMain();
        ASSERT_TRUE(QTest::qWaitForWindowActive(f.app->mainWindow()));
        QWidget* settings = f.app->settingsWindow();

        QTest::keyClick(f.app->mainWindow(), Qt::Key_Comma, Qt::ControlModifier);
        ASSERT_TRUE(settings->isVisible());
        // The platform here activates a window only when asked.
        QApplication::setActiveWindow(settings);
        ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
        auto* keepRunning = settings->findChild<QCheckBox*>(QStringLiteral("keepRunning"));
        auto* signOut = settings->findChild<QPushButton*>(QStringLiteral("signOut"));
        ASSERT_NE(signOut, nullptr);
        QWidget* focus = QApplication::focusWidget();
        EXPECT_EQ(focus, tray ? static_cast<QWidget*>(keepRunning) : settings);
        if (tray) {
            EXPECT_TRUE(ringOn(keepRunning));
        } else {
            QTest::keyClick(focus, Qt::Key_Space);
            EXPECT_TRUE(f.app->model().phase().account().has_value());
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), signOut);
        EXPECT_TRUE(ringOn(signOut));
        QTest::keyClick(signOut, Qt::Key_Escape);
        ASSERT_FALSE(settings->isVisible());

        if (!tray)
            continue;
        f.app->showMain();
        ASSERT_TRUE(QTest::qWaitForWindowActive(f.app->mainWindow()));
        QTest::mouseClick(f.app->mainWindow(), Qt::LeftButton);
        f.app->settingsAction()->trigger();
        QApplication::setActiveWindow(settings);
        ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
        ASSERT_EQ(QApplication::focusWidget(), keepRunning);
        EXPECT_FALSE(ringOn(keepRunning));
        settings->close();
    }
}

// Runs one test of this program again in a child process whose only screen is `screen` ("WxH"),
// which the child finds in QUORB_TEST_SCREEN. The child's output when it failed.
std::optional<QString> failsOnScreen(const QString& test, const QString& screen) {
    const QStringList side = screen.split(QLatin1Char('x'));
    if (side.size() != 2)
        return QStringLiteral("no screen");
    return test::failsOnScreens(test, {QRect(0, 0, side[0].toInt(), side[1].toInt())},
                                QStringLiteral("QUORB_TEST_SCREEN"), screen);
}

// The window opens at its default size, or within a smaller screen, never under its minimum; on
// a small screen, Settings opens on it whole.
TEST(QuorbApplication, MainWindowIsDarkAndSizedToItsScreen) {
    const struct {
        const char* screen;
        QSize window;
    } cases[] = {{"1920x1080", {960, 820}},
                 // Room left for the largest frame the desktop may add.
                 {"1366x768", {960, 768 - largestFrame.height()}},
                 {"600x400", smallestScreen - largestFrame}};
    const QString screen = qEnvironmentVariable("QUORB_TEST_SCREEN");
    if (screen.isEmpty()) {
        for (const auto& c : cases) {
            const auto failure = failsOnScreen(
                QStringLiteral("QuorbApplication.MainWindowIsDarkAndSizedToItsScreen"),
                QString::fromLatin1(c.screen));
            EXPECT_FALSE(failure) << c.screen << "\n" << failure.value_or(QString()).toStdString();
        }
        return;
    }
    const auto c = std::find_if(std::begin(cases), std::end(cases),
                                [&](const auto& c) { return screen == QLatin1String(c.screen); });
    ASSERT_NE(c, std::end(cases));

    AppFixture f;
    QMainWindow* window = f.app->mainWindow();
    EXPECT_EQ(window->windowTitle(), "quorb");
    EXPECT_EQ(window->size(), c->window);
    EXPECT_EQ(window->minimumSize(), smallestScreen - largestFrame);
    EXPECT_LT(window->palette().color(QPalette::Window).lightness(), 40);
    EXPECT_GT(window->palette().color(QPalette::WindowText).lightness(), 200);

    f.app->setSettingsContent([] {
        auto* content = new QWidget;
        content->setFixedWidth(360);
        auto* layout = new QVBoxLayout(content);
        for (int line = 0; line < 4; ++line) {
            auto* label = new QLabel(QStringLiteral("A note long enough to wrap over more than "
                                                    "one line of the Settings window."));
            label->setWordWrap(true);
            layout->addWidget(label);
        }
        return content;
    });
    f.app->didFinishLaunching();
    ASSERT_TRUE(spinUntil([&] { return f.app->mainWindow()->findChild<QWidget*>("updateCard"); }));
    f.app->showSettings();
    const QRect room = window->screen()->availableGeometry();
    if (c->window.height() < room.height()) {
        EXPECT_TRUE(room.contains(window->frameGeometry())) << c->screen;
    }
    EXPECT_TRUE(room.contains(f.app->settingsWindow()->frameGeometry())) << c->screen;
}

// What the first frame does not show is made later: the settings content on the window's first
// showing, the install overlay once the main window has been painted.
TEST(QuorbApplication, SettingsAndInstallOverlayAreMadeWhenFirstNeeded) {
    AppFixture f;
    int made = 0;
    f.app->setSettingsContent([&]() -> QWidget* {
        ++made;
        auto* content = new QWidget;
        content->setObjectName("content");
        return content;
    });
    EXPECT_EQ(made, 0);
    f.app->showSettings();
    f.app->settingsWindow()->hide();
    f.app->showSettings();
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(f.app->settingsWindow()->findChild<QWidget*>("content"));

    EXPECT_FALSE(f.app->mainWindow()->findChild<QWidget*>("updateCard"));
    f.app->didFinishLaunching();
    EXPECT_TRUE(spinUntil(
        [&] { return f.app->mainWindow()->findChild<QWidget*>("updateCard") != nullptr; }));
}

#ifdef QUORB_APP_EXECUTABLE
// The application itself, offline, ends normally on SIGTERM.
TEST(QuorbApplication, TheRunningApplicationQuitsOnSigterm) {
    test::PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    QTemporaryDir runtime;
    test::AppProcess app(QStringLiteral(QUORB_APP_EXECUTABLE), runtime.path(), bus.address());
    app.process.setProcessChannelMode(QProcess::ForwardedChannels);
    app.process.start();
    ASSERT_TRUE(app.process.waitForStarted());
    // The application holds its bus name once it runs.
    QDBusConnection watch = bus.connect();
    const QString name = QString::fromLatin1(Paths::bundleIdentifier);
    ASSERT_TRUE(spinUntil([&] { return watch.interface()->isServiceRegistered(name).value(); },
                          std::chrono::seconds(60)));
    app.process.terminate();
    ASSERT_TRUE(app.process.waitForFinished(60000));
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0);
}
#endif

} // namespace

#include "QuorbApplicationTest.moc"
