/*
 * Checks when the tray item exists, what its menu and the window's Lecture menu hold, and how
 * sign-in phases decide whether Lecture is allowed. Most tests put a MenuBar on real Preferences
 * and a FakeLecture, change the stored keys or the fake's fields, then call refresh(), report() or
 * phaseChanged() and compare the menu as text. The last test uses the real LectureController on a
 * system without Lecture support. Preferences and the tray override are shared beyond a single
 * test, so tests clear the keys they depend on and reset the override after use.
 */
#include "MenuBar.h"
#include "FakeLecture.h"
#include "ModuleController.h"
#include "Preferences.h"
#include "SystemTray.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>
#include <gtest/gtest.h>

using namespace quorb;
using quorb::test::FakeLecture;

namespace {

// Both keys must match the ones MenuBar reads and writes, or the tests would store values it does
// not see.
const QString keepRunningKey = QStringLiteral("quorb.keepRunning");
const QString allowedKey = QStringLiteral("quorb.lecture.allowed");

// The menu as text: "---" for a separator, "(text)" for a disabled item, "[x] " when checked.
QStringList items(const QMenu& menu) {
    QStringList out;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            out << "---";
            continue;
        }
        // Both marks can apply to one item: checked and disabled gives "([x] text)", as the
        // parentheses go on last.
        QString text = action->text();
        if (action->isChecked())
            text.prepend("[x] ");
        out << (action->isEnabled() ? text : "(" + text + ")");
    }
    return out;
}

// Matches the exact text and returns the first hit, or null when there is none. Menus are rebuilt
// on changes, so the tests look an action up each time instead of keeping the pointer.
QAction* find(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// bar is built from the other two members, so it must stay declared after them. The keys are
// removed once bar exists, which is why tests of the item call refresh() or phaseChanged() before
// looking at it.
struct MenuFixture {
    Preferences defaults;
    FakeLecture lecture;
    MenuBar bar{defaults, lecture};

    MenuFixture() {
        defaults.remove(keepRunningKey);
        defaults.remove(allowedKey);
    }
};

// Captures the lines logged under the Lecture category.
struct LogCapture {
    // Static because Qt takes a plain function pointer as handler, and a lambda without captures
    // cannot reach an instance. Two captures alive at once would therefore share these lines.
    static inline QStringList lines;
    QtMessageHandler previous;
    LogCapture() {
        lines.clear();
        // While installed, this handler drops messages of other categories instead of passing them
        // to the previous one.
        previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext& context, const QString& message) {
                if (QLatin1String(context.category) == QLatin1String("app.quorb.Quorb.lecture"))
                    lines << message;
            });
    }
    ~LogCapture() { qInstallMessageHandler(previous); }
};

} // namespace

// A stored boolean wins over Lecture; a value of another type counts as absent, and the answer is
// then whether Lecture is wanted. So 1 with Lecture unwanted gives false, and 0 with Lecture
// wanted gives true.
TEST(MenuBar, KeepRunningReadsOnlyAStoredBoolean) {
    MenuFixture f;
    const struct {
        QVariant stored; // invalid: absent
        bool wanted;
        bool keepRunning;
    } cases[] = {
        {{}, false, false},
        {{}, true, true},
        {true, false, true},
        {false, true, false},
        {QString("yes"), true, true},
        {QString("yes"), false, false},
        {1, false, false},
        {0, true, true},
    };
    for (const auto& c : cases) {
        if (c.stored.isValid())
            f.defaults.setValue(keepRunningKey, c.stored);
        else
            f.defaults.remove(keepRunningKey);
        // Lecture is wanted only when supported, switched on and allowed, so all three move
        // together. No refresh() follows, as keepRunning() has to read the current state.
        f.lecture.supported = f.lecture.on = f.lecture.allow = c.wanted;
        EXPECT_EQ(f.bar.keepRunning(), c.keepRunning)
            << "stored " << c.stored.toString().toStdString() << " wanted " << c.wanted;
    }
}

// The item is there when keepRunning() is true, or when Lecture is both supported and allowed.
// With a stored false and the switch off, an allowed Lecture still shows it, so there is a place
// to turn Lecture on.
TEST(MenuBar, TheItemExistsWhileKeepRunningOrLectureIsWantedOrAllowed) {
    MenuFixture f;
    const struct {
        QVariant keepRunning; // invalid: absent
        bool supported, on, allowed;
        bool item;
    } cases[] = {
        {{}, false, false, false, false},  {true, false, false, false, true},
        {false, false, true, true, false}, // unsupported: never wanted
        {{}, true, true, true, true},      // wanted
        {false, true, true, true, true},   // wanted overrides a stored false
        {false, true, false, true, true},  // allowed on a supported system
        {false, true, true, false, false}, {{}, false, true, true, false},
    };
    // One bar goes through all rows in order, so refresh() must also remove what the previous row
    // left: the third row expects no item right after the second had one.
    for (const auto& c : cases) {
        if (c.keepRunning.isValid())
            f.defaults.setValue(keepRunningKey, c.keepRunning);
        else
            f.defaults.remove(keepRunningKey);
        f.lecture.supported = c.supported;
        f.lecture.on = c.on;
        f.lecture.allow = c.allowed;
        f.bar.refresh();
        EXPECT_EQ(f.bar.statusItem() != nullptr, c.item)
            << "keep " << c.keepRunning.toString().toStdString() << " supported " << c.supported
            << " on " << c.on << " allowed " << c.allowed;
        if (f.bar.statusItem()) {
            EXPECT_EQ(f.bar.statusItem()->contextMenu(), f.bar.menu());
            EXPECT_FALSE(f.bar.statusItem()->icon().isNull()) << "the brand mark";
        }
    }
}

TEST(MenuBar, RefreshKeepsOneItemAndLogsItsComingAndGoing) {
    MenuFixture f;
    LogCapture log;
    f.defaults.setValue(keepRunningKey, true);
    f.bar.refresh();
    QSystemTrayIcon* first = f.bar.statusItem();
    f.bar.refresh();
    // The same pointer means the second refresh kept the icon instead of making a new one.
    EXPECT_EQ(f.bar.statusItem(), first);
    EXPECT_EQ(f.lecture.decorated, 2) << "decorated at every refresh while present";

    f.defaults.setValue(keepRunningKey, false);
    f.bar.refresh();
    f.bar.refresh();
    EXPECT_EQ(f.bar.statusItem(), nullptr);
    // Four refreshes give two lines, because the second of each pair changes nothing and must not
    // log.
    EXPECT_EQ(LogCapture::lines,
              (QStringList{"menu-bar item: added (keep running true)", "menu-bar item: removed"}));
}

TEST(MenuBar, MenuItemsFollowTheLectureState) {
    MenuFixture f;
    const QStringList lectureOff = {"Show quorb", "---", "Lecture", "---", "Quit quorb"};
    // Support and allowance come first: the first two rows have the switch, the standalone and
    // running all true, yet show no Lecture entries.
    const struct {
        const char* what;
        bool supported, allowed, fresh, on, standalone, running;
        QStringList menu;
    } cases[] = {
        {"not allowed", true, false, true, true, true, true, {"Show quorb", "---", "Quit quorb"}},
        {"unsupported", false, true, true, true, true, true, {"Show quorb", "---", "Quit quorb"}},
        {"first time",
         true,
         true,
         true,
         false,
         false,
         false,
         {"Show quorb", "---", "(Lecture is here; turn it on)", "Lecture", "---", "Quit quorb"}},
        {"switched off", true, true, false, false, true, false, lectureOff},
        {"standalone still open",
         true,
         true,
         false,
         true,
         true,
         false,
         {"Show quorb", "---", "[x] Lecture",
          "(Tembrel is still open. Quit it to switch to quorb's Lecture)", "Quit Tembrel", "---",
          "Quit quorb"}},
        {"running",
         true,
         true,
         false,
         true,
         false,
         true,
         {"Show quorb", "---", "[x] Lecture", "Listening", "---", "Quit quorb"}},
    };
    // The window's Lecture menu holds the tray menu's Lecture part, on desktops with a tray and
    // without one.
    for (const bool tray : {true, false}) {
        SystemTray::setAvailable(tray);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (tray ? ", a tray" : ", no tray"));
            // All fields are set before the one report(), so the menus are rebuilt from a complete
            // state and not from a mix of two rows.
            f.lecture.supported = c.supported;
            f.lecture.allow = c.allowed;
            f.lecture.fresh = c.fresh;
            f.lecture.on = c.on;
            f.lecture.standalone = c.standalone;
            f.lecture.running = c.running;
            // A change the controller reports rebuilds the menus without them being opened.
            f.lecture.report();
            EXPECT_EQ(items(*f.bar.menu()), c.menu);
            // Without Lecture the menu has three entries, so more than three means a Lecture part.
            // mid() cuts the first two and last two entries: "running" has 6, and mid(2, 2) leaves
            // "[x] Lecture" and "Listening".
            const bool part = c.menu.size() > 3;
            EXPECT_EQ(f.bar.lectureMenu()->menuAction()->isVisible(), part);
            EXPECT_EQ(items(*f.bar.lectureMenu()),
                      part ? c.menu.mid(2, c.menu.size() - 4) : QStringList());
        }
    }
    // The override is static and would otherwise carry over into later tests.
    SystemTray::setAvailable(std::nullopt);
    EXPECT_EQ(find(*f.bar.menu(), "Quit quorb")->shortcut(), QKeySequence(QKeySequence::Quit));
}

TEST(MenuBar, ActionsReachTheirTargets) {
    MenuFixture f;
    f.lecture.allow = true;
    f.lecture.fresh = true;
    f.lecture.report();

    find(*f.bar.menu(), "Lecture")->trigger();
    EXPECT_TRUE(f.lecture.on);
    EXPECT_EQ(items(*f.bar.menu()),
              (QStringList{"Show quorb", "---", "[x] Lecture", "---", "Quit quorb"}))
        << "the first-time line goes once a choice was made";

    // The Tembrel entries need the switch on as well, which the trigger above did; with it off,
    // the menu would hold only the plain Lecture entry.
    f.lecture.standalone = true;
    f.lecture.report();
    find(*f.bar.menu(), "Quit Tembrel")->trigger();
    EXPECT_EQ(f.lecture.standaloneQuits, 1);

    // The hooks are set after the menu was built, so its actions must look them up when triggered,
    // not when created.
    int opened = 0, quits = 0;
    f.bar.openMain = [&] { ++opened; };
    f.bar.requestQuit = [&] { ++quits; };
    find(*f.bar.menu(), "Show quorb")->trigger();
    find(*f.bar.menu(), "Quit quorb")->trigger();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(quits, 1);
}

TEST(MenuBar, ShowWithoutAHookBringsTheFirstWindowForward) {
    MenuFixture f;
    QWidget window;
    window.setWindowTitle("main");
    EXPECT_FALSE(window.isVisible());
    // openMain is not set, so show() has to find a window itself, here one that was never shown.
    f.bar.show();
    EXPECT_TRUE(window.isVisible());
}

TEST(MenuBar, PhaseChangesDecideAndRememberTheLectureAllowance) {
    MenuFixture f;
    const auto signedIn = [](QMap<QString, bool> flags, QSet<QString> apps) {
        return AppModel::Phase::signedIn(Account("u", "U", std::move(flags), std::move(apps)));
    };

    // Before any sign-in, checking reads an absent allowance as false and writes nothing.
    f.bar.phaseChanged(AppModel::Phase::checking());
    EXPECT_FALSE(f.lecture.allow);
    EXPECT_FALSE(f.defaults.contains(allowedKey));

    // Either an admin flag that is true or the "lecture" app allows Lecture. The next step keeps
    // the admin key but with false, which must not count.
    f.bar.phaseChanged(signedIn({{"admin", true}}, {"desk"}));
    EXPECT_TRUE(f.lecture.allow);
    EXPECT_EQ(f.defaults.boolValue(allowedKey), true);
    EXPECT_NE(f.bar.statusItem(), nullptr) << "allowed on a supported system";

    f.bar.phaseChanged(signedIn({{"admin", false}}, {"desk"}));
    EXPECT_FALSE(f.lecture.allow);
    EXPECT_EQ(f.defaults.boolValue(allowedKey), false);

    f.bar.phaseChanged(signedIn({}, {"lecture"}));
    EXPECT_EQ(f.defaults.boolValue(allowedKey), true);

    // Loading reuses the stored allowance, so the entries show while the account loads.
    f.lecture.allow = false;
    // The stored value is still true from the account with the "lecture" app, while allow was just
    // cleared by hand, so true can only come from the preferences.
    f.bar.phaseChanged(AppModel::Phase::loading());
    EXPECT_TRUE(f.lecture.allow);
    EXPECT_TRUE(find(*f.bar.menu(), "Lecture"));

    // Signing out stores false at once; a later launch starts with Lecture not allowed.
    f.bar.phaseChanged(AppModel::Phase::signedOut());
    EXPECT_FALSE(f.lecture.allow);
    EXPECT_EQ(f.defaults.boolValue(allowedKey), false);
    EXPECT_EQ(f.bar.statusItem(), nullptr);

    // A second bar on the same preferences acts as the next launch. Loading would bring back a
    // stored true, as above, so false shows that signing out replaced it.
    FakeLecture relaunched;
    MenuBar next(f.defaults, relaunched);
    next.phaseChanged(AppModel::Phase::loading());
    EXPECT_FALSE(relaunched.allow);
}

TEST(MenuBar, WithoutLectureSupportOnlyKeepRunningShowsTheItem) {
    Preferences defaults;
    defaults.remove(keepRunningKey);
    // The real controller keeps its switch under this key, and isNew() is expected to be true only
    // while no choice is stored there.
    defaults.remove(QStringLiteral("quorb.lecture.on"));
    struct NoStandalone : lecture::StandaloneWatch {
        bool isRunning() const override { return false; }
        void quit() override {}
    };
    lecture::LectureController::Services services;
    services.supported = [] { return false; };
    services.standalone = std::make_shared<NoStandalone>();
    lecture::LectureController lecture(defaults, services);
    EXPECT_TRUE(lecture.isNew());
    MenuBar bar(defaults, lecture);

    const QMap<QString, bool> admin{{"admin", true}};
    bar.phaseChanged(AppModel::Phase::signedIn(Account("u", "U", admin, QSet<QString>{"lecture"})));
    EXPECT_TRUE(lecture.allowed());
    // The allowance is recorded even without support, but it does not bring up the item by itself.
    EXPECT_EQ(bar.statusItem(), nullptr);
    EXPECT_FALSE(bar.keepRunning());

    defaults.setValue(keepRunningKey, true);
    bar.refresh();
    ASSERT_NE(bar.statusItem(), nullptr);
    EXPECT_EQ(bar.statusItem()->toolTip(), "quorb");
    EXPECT_EQ(items(*bar.menu()), (QStringList{"Show quorb", "---", "Quit quorb"}));

    // The switch is still kept, for the day Lecture can run.
    lecture.setOn(true);
    EXPECT_EQ(defaults.boolValue(QStringLiteral("quorb.lecture.on")), true);
    EXPECT_FALSE(lecture.isNew());
    // The switch is on and Lecture is allowed by now, so the lack of support alone keeps it from
    // being wanted.
    EXPECT_FALSE(lecture.isWanted());
}
