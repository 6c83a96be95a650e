/*
 * Tries the desktop environment and the island against a real X server. The first test starts a
 * private Xvfb, runs this same executable again as a child on it with a filter for the X11 cases,
 * and judges the child by its exit code and its summary line. In the child, OtherClient opens a
 * second connection to move the pointer, press buttons and keys and begin drags, while the tests
 * watch how the environment and the island respond. Without the child's environment variable the
 * X11 cases skip themselves.
 */
#include "DesktopNotchEnvironment.h"
#include "ArchivoFonts.h"
#include "BrandTheme.h"
#include "NotchController.h"
#include "NotchModel.h"
#include "NotchPanel.h"

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace quorb;
using namespace quorb::lecture;

// The X11 layer runs against a private Xvfb server: the test starts one and runs the cases of
// DesktopNotchEnvironmentOnX11 in a child of this executable on it.
TEST(DesktopNotchEnvironmentTest, FollowsAPrivateXServer) {
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        GTEST_SKIP() << "the X cases run directly";
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    ASSERT_FALSE(xvfb.isEmpty()) << "Xvfb is part of the setup";
    QProcess server;
    // With -displayfd the server picks a free display itself and writes its number to the given
    // descriptor, here standard output, so no number has to be agreed beforehand.
    server.start(xvfb,
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                  QStringLiteral("1280x800x24")});
    ASSERT_TRUE(server.waitForStarted(10'000));
    QByteArray display;
    // The number can arrive in pieces; the line break marks it as complete. If nothing comes
    // within the time allowed, the loop ends and the check below reports the server's errors.
    while (!display.contains('\n') && server.waitForReadyRead(10'000))
        display += server.readAllStandardOutput();
    display = display.trimmed();
    ASSERT_FALSE(display.isEmpty()) << server.readAllStandardError().toStdString();

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An output of "12" and a line break, once trimmed, gives ":12".
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(display));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QUORB_X11_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DesktopNotchEnvironmentOnX11.*")});
    const bool finished = child.waitForFinished(90'000);
    const QString output = QString::fromUtf8(child.readAll());
    // The server is stopped before the results are checked, because a failed ASSERT leaves the
    // test at once.
    server.terminate();
    server.waitForFinished(5'000);
    ASSERT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Skipped cases also end with exit code 0, so the summary has to show that both really ran.
    // The number must change when a case is added to or removed from the child's suite.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 2 tests"))) << output.toStdString();
}

namespace {

// A second client of the server: it moves the pointer, presses buttons and starts drags as
// another application would.
class OtherClient {
public:
    OtherClient() {
        // A null name makes xcb use DISPLAY, which in the child points to the private server.
        xcb = xcb_connect(nullptr, nullptr);
        root = xcb_setup_roots_iterator(xcb_get_setup(xcb)).data->root;
        window = xcb_generate_id(xcb);
        // Not mapped and not meant to be seen: a selection needs a window as its owner, and this
        // is the one startDrag() names.
        xcb_create_window(xcb, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const char* name = "XdndSelection";
        auto* reply = xcb_intern_atom_reply(
            xcb, xcb_intern_atom(xcb, 0, uint16_t(strlen(name)), name), nullptr);
        // The atom's number is chosen by the server, so it has to be asked for by name. Replies
        // from xcb belong to the caller, hence the free().
        dnd = reply->atom;
        free(reply);
    }
    ~OtherClient() { xcb_disconnect(xcb); }

    // Asks for something that needs a reply. The server handles the requests of one connection in
    // order, so once the reply is here the earlier ones have been carried out.
    void sync() { free(xcb_get_input_focus_reply(xcb, xcb_get_input_focus(xcb), nullptr)); }
    void moveTo(int x, int y) {
        xcb_warp_pointer(xcb, XCB_NONE, root, 0, 0, 0, 0, int16_t(x), int16_t(y));
        sync();
    }
    // Moves the pointer as a device would.
    void fakeMotion(int x, int y) {
        xcb_test_fake_input(xcb, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x),
                            int16_t(y), 0);
        sync();
    }
    // Button 1 is the left one. Press and release are separate, so a test can hold the button
    // through a drag.
    void button(bool down) {
        xcb_test_fake_input(xcb, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME,
                            root, 0, 0, 0);
        sync();
    }
    // By the drag and drop protocol of X, a source takes XdndSelection when a drag begins, so
    // taking it looks like a new drag to other clients.
    void startDrag() {
        xcb_set_selection_owner(xcb, window, dnd, XCB_CURRENT_TIME);
        sync();
    }
    void key(xcb_keysym_t keysym) {
        const xcb_keycode_t code = keycode(keysym);
        xcb_test_fake_input(xcb, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, root, 0, 0, 0);
        xcb_test_fake_input(xcb, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, root, 0, 0, 0);
        sync();
    }
    void type(const QString& text) {
        // For Latin-1 characters the keysym equals the character code. No Shift is pressed, so the
        // text may hold only what a key gives without it, such as small letters.
        for (QChar c : text)
            key(c == QLatin1Char(' ') ? 0x20 : c.toLatin1());
    }
    xcb_keycode_t keycode(xcb_keysym_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(xcb);
        // Both ends count: keycodes 8 to 255 would give 248, which still fits the single byte of
        // the request.
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* reply = xcb_get_keyboard_mapping_reply(
            xcb, xcb_get_keyboard_mapping(xcb, setup->min_keycode, uint8_t(count)), nullptr);
        xcb_keycode_t found = 0;
        if (reply) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
            for (int i = 0; i < count && !found; ++i) {
                // The table holds keysyms_per_keycode entries for each key, and the first is the
                // one without modifiers. Row i belongs to keycode min_keycode + i. A result of 0
                // means not found, as no real key has that code.
                if (syms[i * reply->keysyms_per_keycode] == keysym)
                    found = xcb_keycode_t(setup->min_keycode + i);
            }
        }
        free(reply);
        return found;
    }
    // The input shape's rectangles of a window.
    QList<QRect> inputShape(xcb_window_t id) {
        QList<QRect> rects;
        auto* reply = xcb_shape_get_rectangles_reply(
            xcb, xcb_shape_get_rectangles(xcb, id, XCB_SHAPE_SK_INPUT), nullptr);
        if (!reply)
            return rects;
        const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply);
        for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
            rects << QRect(r[i].x, r[i].y, r[i].width, r[i].height);
        free(reply);
        return rects;
    }

    xcb_connection_t* xcb;
    xcb_window_t root;
    xcb_window_t window;
    xcb_atom_t dnd;
};

// Asks for the variable and for the platform, so the cases stay off a developer's own X session as
// well as off other platforms.
bool onX11Child() {
    return qEnvironmentVariableIsSet("QUORB_X11_CHILD") &&
           QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace

TEST(DesktopNotchEnvironmentOnX11, PointerDragsAndInputShape) {
    if (!onX11Child())
        GTEST_SKIP() << "run by DesktopNotchEnvironmentTest on its own X server";
    DesktopNotchEnvironment desktop;
    ASSERT_TRUE(desktop.available());
    ASSERT_FALSE(desktop.screens().isEmpty());
    EXPECT_FALSE(desktop.screens().first().topInset > 0); // no notch on Linux

    OtherClient other;
    other.moveTo(300, 5);
    // Can be read without waiting, because moveTo() returns only after the server has moved the
    // pointer.
    EXPECT_EQ(desktop.pointer().position, QPointF(300, 5));
    EXPECT_FALSE(desktop.pointer().leftDown);
    other.button(true);
    EXPECT_TRUE(desktop.pointer().leftDown);
    other.button(false);

    // Pointer input anywhere is reported, once for a burst.
    int activity = 0;
    desktop.setPointerActivity([&] { ++activity; });
    other.fakeMotion(400, 300);
    other.fakeMotion(410, 300);
    // Checks for more than zero rather than two, since both motions may arrive as one report.
    QTRY_VERIFY(activity > 0);
    EXPECT_EQ(desktop.pointer().position, QPointF(410, 300));
    const int afterMotion = activity;
    other.button(true);
    other.button(false);
    QTRY_VERIFY(activity > afterMotion);
    // The callback refers to a local counter that is destroyed before the environment, so it is
    // taken off first.
    desktop.setPointerActivity(nullptr);

    // Counts are compared with this starting value, so changes of the selection before this point
    // do not matter.
    const quint64 before = desktop.pointer().dragChangeCount;
    other.startDrag();
    QTRY_COMPARE(desktop.pointer().dragChangeCount, before + 1);
    other.startDrag(); // the same owner taking it again is a new drag
    QTRY_COMPARE(desktop.pointer().dragChangeCount, before + 2);

    QWidget window;
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto id = xcb_window_t(window.winId());
    // Each check first waits for a round trip of the island's own connection, so that the
    // server has taken its request before the other client asks.
    auto shape = [&] {
        desktop.pointer();
        return other.inputShape(id);
    };
    desktop.setInputRegion(&window, QRegion(10, 10, 50, 20), false);
    EXPECT_EQ(shape(), QList<QRect>{QRect(10, 10, 50, 20)});
    desktop.setInputRegion(&window, QRegion(), false);
    EXPECT_TRUE(shape().isEmpty()); // clicks go through
    // With true the whole 200 by 100 window takes input although the region is empty; with false,
    // as above, an empty region lets everything through.
    desktop.setInputRegion(&window, QRegion(), true);
    EXPECT_EQ(shape(), QList<QRect>{QRect(0, 0, 200, 100)});
}

TEST(DesktopNotchEnvironmentOnX11, IslandFollowsThePointerAndDrags) {
    if (!onX11Child())
        GTEST_SKIP() << "run by DesktopNotchEnvironmentTest on its own X server";
    static const BrandTheme theme(std::nullopt, ArchivoFonts::shared(), [] { return true; });
    NotchController::Options options;
    // The options take only the address, so the theme has to outlive the controller.
    options.theme = &theme;
    options.reduceMotion = [] { return true; };
    NotchController controller(options);
    ASSERT_TRUE(controller.isShown());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&controller.panel()));
    const QRect frame = controller.panelFrame();
    OtherClient other;
    other.moveTo(640, 600);
    // That nothing happens cannot be waited for as a condition, so the event loop gets a fixed
    // time before the check.
    QTest::qWait(300);
    EXPECT_FALSE(controller.takesMouse());
    controller.track();
    EXPECT_TRUE(other.inputShape(xcb_window_t(controller.panel().winId())).isEmpty());

    // Resting on the strip at the top edge peeks; the panel then takes the pointer there.
    other.moveTo(frame.center().x(), 1);
    // Polls while the event loop runs, since the island reacts only some time after the pointer
    // has moved.
    QTRY_COMPARE(controller.model().phase(), IslandPhase::peek);
    EXPECT_TRUE(controller.takesMouse());
    controller.track(); // a round trip of the island's connection
    EXPECT_FALSE(other.inputShape(xcb_window_t(controller.panel().winId())).isEmpty());
    other.moveTo(640, 600);
    QTRY_COMPARE(controller.model().phase(), IslandPhase::idle);

    // A drag from another application over the drop zone makes the island a drop target.
    other.button(true);
    // Leaves time for the press to be noticed before the selection changes hands, in the order a
    // real drag would have.
    QTest::qWait(300);
    other.startDrag();
    other.moveTo(frame.center().x(), 40);
    QTRY_VERIFY(controller.model().dropping());
    EXPECT_EQ(controller.model().phase(), IslandPhase::peek);
    // The pointer leaves the zone before the button is released, so the drag ends without a drop
    // on the island.
    other.moveTo(640, 600);
    other.button(false);
    QTRY_VERIFY(!controller.model().dropping());
    QTRY_COMPARE(controller.model().phase(), IslandPhase::idle);

    // A click on the strip opens the question field, which takes the keyboard; Return asks.
    std::vector<DroppedContent> asked;
    controller.onAsk = [&](const DroppedContent& c) { asked.push_back(c); };
    other.moveTo(frame.center().x(), 1);
    QTRY_COMPARE(controller.model().phase(), IslandPhase::peek);
    other.button(true);
    other.button(false);
    QTRY_COMPARE(controller.model().phase(), IslandPhase::input);
    // Key presses go to the window with the keyboard focus, so typing has to wait until the panel
    // is active.
    QTRY_VERIFY(controller.panel().isActiveWindow());
    other.type(QStringLiteral("why"));
    QTRY_COMPARE(controller.model().inputText(), QStringLiteral("why"));
    other.key(0xff0d); // Return
    QTRY_COMPARE(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, QStringLiteral("why"));
    EXPECT_TRUE(asked[0].typed);
    // Once the question has been asked, the panel has to give up the keyboard it took for typing.
    QTRY_VERIFY(!controller.panel().isActiveWindow());
    controller.setShown(false);
}
