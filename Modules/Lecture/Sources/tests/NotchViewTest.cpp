/*
 * Checks how the island is drawn, how it answers pointer and drop events, how its window is cut,
 * how it grows and what screen readers are told. Most tests use island(), which gives a controller
 * a fixed screen, a resting pointer and a scheduler that runs nothing, so no timed step changes
 * the phase behind a test's back. They drive the controller or the model, let grab() settle the
 * animations and render, then compare pixels, frames and accessible names with the model. The two
 * tests about X11 use a default controller and skip themselves by the Qt platform name. The
 * gesture test drives a bare view on a model it fills by hand.
 */
#include "NotchView.h"
#include "Accessibility.h"
#include "Announcer.h"
#include "ArchivoFonts.h"
#include "BrandTheme.h"
#include "NotchController.h"
#include "NotchLayout.h"
#include "NotchModel.h"
#include "NotchPanel.h"
#include "NotchSnapshot.h"
#include "TestHome.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <vector>

using namespace quorb;
using namespace quorb::lecture;

namespace {

// Controllers get only this theme's address through their options, so it is a static that outlives
// each of them.
const BrandTheme& viewTheme() {
    static const BrandTheme shared(std::nullopt, ArchivoFonts::shared(), [] { return true; });
    return shared;
}

// Pointer, screens and timers that stay put, so a grab shows one phase.
class StillDesktop : public NotchEnvironment {
public:
    explicit StillDesktop(bool notch, bool shaped = false)
        : notch_(notch)
        , shaped_(shaped) {}
    bool needsShapedPanel() const override { return shaped_; }
    bool available() const override { return true; }
    QList<Screen> screens() const override {
        if (notch_)
            return {{QStringLiteral("eDP-1"), QRectF(0, 0, 1512, 982), 32, 656, 656, true, true}};
        return {{QStringLiteral("HDMI-1"), QRectF(0, 0, 1280, 800), 0, -1, -1, false, true}};
    }
    // On both screens this point is near the left edge and hundreds of points below the top, and
    // it never moves.
    Pointer pointer() const override { return {QPointF(10, 500), false, 0}; }
    void setInputRegion(QWidget*, const QRegion&, bool) override {}
    void preparePanel(QWidget*) override {}

private:
    bool notch_;
    bool shaped_;
};

// Takes callbacks and drops them, so nothing scheduled here ever runs. Callers still get a real
// handle, which they can hold and release like one from a working scheduler.
class IdleScheduler : public NotchScheduler {
    class Nothing : public Handle {};

public:
    std::unique_ptr<Handle> after(int, std::function<void()>) override {
        return std::make_unique<Nothing>();
    }
    std::unique_ptr<Handle> every(int, std::function<void()>) override {
        return std::make_unique<Nothing>();
    }
};

// Motion is off unless asked for: the flag is inverted into reduceMotion, so by default a change
// of height applies at once. Only the growth test passes true, to watch the easing.
std::unique_ptr<NotchController> island(bool notch, bool shaped = false, bool motion = false) {
    NotchController::Options options;
    options.environment = std::make_shared<StillDesktop>(notch, shaped);
    options.scheduler = std::make_shared<IdleScheduler>();
    options.theme = &viewTheme();
    options.reduceMotion = [motion] { return !motion; };
    return std::make_unique<NotchController>(options);
}

// Grabs the view; saved under $QUORB_GRAB_DIR when set, to look at.
QImage grab(NotchController& controller, const QString& name) {
    // A grab taken halfway through an animation would show sizes and opacities that depend on
    // timing.
    controller.view().finishAnimations();
    const QImage image = controller.view().grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (const QByteArray dir = qgetenv("QUORB_GRAB_DIR"); !dir.isEmpty())
        image.save(QDir(QString::fromLocal8Bit(dir)).filePath(name + QStringLiteral(".png")));
    return image;
}

// Counts only fully opaque pixels. Smoothed edges and translucent fills are left out, so a count
// of 0 alone does not prove that nothing was painted.
int opaquePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) == 255;
    return count;
}

} // namespace

TEST(NotchViewTest, EachPhaseDrawsItsIsland) {
    for (bool notch : {false, true}) {
        auto controller = island(notch);
        const QString suffix = notch ? QStringLiteral("-notch") : QString();
        NotchModel& model = controller->model();
        NotchView& view = controller->view();

        // Idle: invisible, but with the notch's size under a notch.
        EXPECT_EQ(opaquePixels(grab(*controller, QStringLiteral("idle") + suffix)), 0);
        // Closes the gap left by the pixel count, which would miss a faint fill.
        EXPECT_EQ(view.fillOpacity(), 0);

        controller->tapped(); // no answer: the question field
        ASSERT_EQ(model.phase(), IslandPhase::input);
        EXPECT_TRUE(view.field().isVisible());
        EXPECT_FALSE(view.sendButton().isEnabled()); // blank: disabled
        // The text is set on the model, not typed, so the next two checks show that the view
        // follows the model: the field takes the text over and the send button wakes up.
        model.setInputText(QStringLiteral("What is a Fourier series?"));
        EXPECT_EQ(view.field().text(), QStringLiteral("What is a Fourier series?"));
        EXPECT_TRUE(view.sendButton().isEnabled());
        const QImage input = grab(*controller, QStringLiteral("input") + suffix);
        EXPECT_GT(opaquePixels(input), 0);
        controller->cancelInput();
        EXPECT_FALSE(view.field().isVisible());

        const auto& sample = NotchSnapshot::variants()[2];
        controller->present(sample.question, sample.answer, sample.askedBy, sample.dimmed);
        const QImage expanded = grab(*controller, QStringLiteral("expanded") + suffix);
        const QRectF frame = view.islandFrame();
        EXPECT_EQ(frame.width(), model.expandedWidth());
        // The view uses the larger of its measured text height and the model's height, as the
        // growth test below checks, so the frame may be taller than the model says but not
        // shorter.
        EXPECT_GE(frame.height(), model.islandSize().height());
        // Filled in black under a notch, in the brand's obsidian otherwise.
        const QColor fill =
            notch ? QColor(Qt::black) : BrandTheme::color(viewTheme().manifest().colors.obsidian);
        // Reads a pixel in the middle of the bottom edge, far from the rounded corners, and 3 rows
        // up, clear of the smoothed border. The frame is in widget units and the image in device
        // pixels, so this relies on a pixel ratio of 1.
        EXPECT_EQ(QColor(expanded.pixel(int(frame.center().x()), int(frame.bottom()) - 3)), fill);
        EXPECT_TRUE(view.lineDrawn());
        // Measured and computed heights agree within a line's rounding.
        EXPECT_NEAR(view.measuredHeight() + 4, model.contentHeight(), 6);

        controller->tapped(); // folds to the pill
        ASSERT_EQ(model.phase(), IslandPhase::compact);
        EXPECT_GT(opaquePixels(grab(*controller, QStringLiteral("compact") + suffix)), 0);

        controller->hide();
        model.setDropping(true);
        controller->swiped(false);
        controller->cancelInput();
        // Emptied first, so the failure text checked below can only come from the empty drop.
        model.setPeekMessage(QString());
        controller->dropped({}); // the reader finds nothing: the error peek
        // Runs the event loop so that the reader's result can arrive. The idle scheduler keeps any
        // scheduled step from ending the error peek before it is checked.
        QTest::qWait(50);
        ASSERT_EQ(model.phase(), IslandPhase::peek);
        EXPECT_EQ(view.accessibleName(), NotchController::dropFailureText);
        EXPECT_GT(opaquePixels(grab(*controller, QStringLiteral("peek-error") + suffix)), 0);
        // The phase stays a peek, but with no message and a drag under way its name becomes the
        // drop prompt.
        model.setPeekMessage(QString());
        model.setDropping(true);
        EXPECT_EQ(view.accessibleName(), QStringLiteral("Drop to ask"));
        EXPECT_GT(opaquePixels(grab(*controller, QStringLiteral("peek-drop") + suffix)), 0);
    }
}

TEST(NotchViewTest, StaysHiddenWithoutX11) {
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        GTEST_SKIP() << "runs on a platform without X11";
    // Built without options, so the default environment decides. Off X11 the island must stay
    // hidden even after it has content and is asked outright to show.
    NotchController controller;
    EXPECT_FALSE(controller.isShown());
    EXPECT_FALSE(controller.panel().isVisible());
    controller.present(QStringLiteral("Q"), QStringLiteral("A"), QString(), false);
    controller.setShown(true);
    EXPECT_FALSE(controller.isShown());
}

// The island on a real X server, for a look: QUORB_GRAB_DIR=... with QT_QPA_PLATFORM=xcb.
TEST(NotchViewTest, ShowsOnX11) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    // Another application's window beneath the island.
    QWidget backdrop;
    backdrop.setStyleSheet(QStringLiteral("background: #d9dde3;"));
    backdrop.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    backdrop.show();
    // The backdrop has to be on the screen before the controller puts up its panel, so that the
    // panel opens above it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
    NotchController controller;
    ASSERT_TRUE(controller.isShown());
    const QByteArray dir = qgetenv("QUORB_GRAB_DIR");
    // Waits 600 ms for animations and the X server to settle, then grabs the whole screen rather
    // than the view, so the picture shows the island over the backdrop. Without the directory the
    // waits still happen but nothing is saved.
    auto shot = [&](const QString& name) {
        QTest::qWait(600);
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        if (!dir.isEmpty())
            screen.save(QDir(QString::fromLocal8Bit(dir)).filePath(name + QStringLiteral(".png")));
    };
    shot(QStringLiteral("x11-idle"));
    controller.tapped();
    controller.model().setInputText(QStringLiteral("Why is the sky blue?"));
    shot(QStringLiteral("x11-input"));
    const auto& sample = NotchSnapshot::variants()[0];
    // Question first and answer after, the order in which a live answer arrives, so the question
    // is also pictured on its own.
    controller.showQuestion(sample.question, sample.askedBy, false);
    shot(QStringLiteral("x11-question"));
    controller.updateAnswer(sample.answer, true);
    shot(QStringLiteral("x11-expanded"));
    controller.tapped();
    shot(QStringLiteral("x11-compact"));
    controller.setShown(false);
    EXPECT_FALSE(controller.panel().isVisible());
}

// The island is 400 wide in the middle of a view 640 wide, so it covers x from 120 to 520. That is
// why x = 320 hits it and x = 40 misses it, although both points lie inside the widget.
TEST(NotchViewTest, TapsDragsAndWheelsInsideTheOutline) {
    NotchModel model;
    model.setExpandedWidth(400);
    model.setAnswer(QStringLiteral("An answer."));
    model.setPhase(IslandPhase::expanded);
    // No controller lays out this model, so the test sets the island's size itself.
    model.setIslandSize(QSizeF(400, 120));
    NotchView view(model, viewTheme(), [] { return true; });
    view.resize(640, 320);
    view.finishAnimations();
    int taps = 0;
    std::vector<bool> swipes;
    view.onTap = [&] { ++taps; };
    view.onSwipe = [&](bool up) { swipes.push_back(up); };

    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(320, 50));
    EXPECT_EQ(taps, 1);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(40, 50)); // outside the island
    EXPECT_EQ(taps, 1);

    // One move event carries the whole distance, so the outcome depends on the total travel and
    // not on the number of steps. All the heights used lie within the island's 120.
    auto drag = [&](int fromY, int toY) {
        QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(320, fromY));
        QTest::mouseMove(&view, QPoint(320, toY));
        QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(320, toY));
    };
    drag(30, 49); // 19 down
    drag(80, 61); // 19 up
    drag(60, 42); // 18 up: a drag, but too short
    // False stands for down and true for up. The limit for a swipe lies between 18 and 19 points,
    // and the drag of 18 counts as nothing at all: it is too short for a swipe, yet too long to
    // remain a tap.
    EXPECT_EQ(swipes, (std::vector<bool>{false, true}));
    EXPECT_EQ(taps, 1);
    drag(60, 67); // 7 points never start a drag: a tap
    EXPECT_EQ(taps, 2);

    // A wheel click away from the user swipes up; another at once is ignored.
    for (int i = 0; i < 2; ++i) {
        // An angle delta of 120 is one step of an ordinary wheel, which has no pixel delta and no
        // scroll phase.
        QWheelEvent wheel(QPointF(320, 50), view.mapToGlobal(QPointF(320, 50)), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &wheel);
    }
    // Two wheel events were sent with no time between them, and only one more swipe was added.
    EXPECT_EQ(swipes, (std::vector<bool>{false, true, true}));

    // Drops count inside the outline only, and mark the island as targeted while hovering.
    QList<NotchDropReader::DropItem> dropped;
    view.onDrop = [&](QList<NotchDropReader::DropItem> items) {
        dropped = items;
        return true;
    };
    // The drag events keep only a pointer to this data, so it is declared before them and outlives
    // them.
    QMimeData mime;
    mime.setText(QStringLiteral("dropped words"));
    QDragEnterEvent enter(QPoint(320, 50), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(&view, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(model.dropTargeted());
    // The drag is still over the widget but has left the outline. No leave event comes, so the
    // view has to clear the mark from the position alone.
    QDragMoveEvent outside(QPoint(40, 50), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(&view, &outside);
    EXPECT_FALSE(model.dropTargeted());
    // Sent straight to the widget, so the view itself has to turn down a drop beside the island.
    QDropEvent missed(QPointF(40, 50), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(&view, &missed);
    EXPECT_TRUE(dropped.isEmpty());
    // A new drag, dropped on the island.
    QDragEnterEvent again(QPoint(300, 60), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(&view, &again);
    QDragMoveEvent inside(QPoint(320, 50), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(&view, &inside);
    EXPECT_TRUE(model.dropTargeted());
    QDropEvent drop(QPointF(320, 50), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(&view, &drop);
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_EQ(dropped[0].text, QStringLiteral("dropped words"));
    EXPECT_TRUE(drop.isAccepted());
    // A drop ends the drag without a leave event, so the view must take the mark off while
    // handling the drop.
    EXPECT_FALSE(model.dropTargeted());
}

TEST(NotchViewTest, WithoutACompositorThePanelIsCutToTheIsland) {
    auto plain = island(false);
    // An empty region is how Qt reports that no mask is set: the panel is left uncut where no
    // shaping is needed.
    EXPECT_TRUE(plain->panel().mask().isEmpty());

    auto controller = island(false, true);
    // Idle: one transparent pixel, since an empty mask would show the whole panel.
    EXPECT_EQ(controller->panel().mask(), QRegion(320, 0, 1, 1));
    controller->present(QStringLiteral("Q"), QStringLiteral("A"), QString(), false);
    controller->view().finishAnimations();
    const QRegion mask = controller->panel().mask();
    // Rounds outward to whole pixels, so a mask that touches a fractional edge still counts as
    // inside.
    const QRect island = controller->view().islandFrame().toAlignedRect();
    EXPECT_TRUE(island.contains(mask.boundingRect()));
    // At most one row may be lost to rounding: for an island 120 high, a mask of 119 passes and
    // one of 118 fails.
    EXPECT_GT(mask.boundingRect().height(), island.height() - 2);
    EXPECT_FALSE(mask.contains(QPoint(island.left() + 1, island.bottom() - 1))); // round corner
    EXPECT_TRUE(mask.contains(island.center()));
}

TEST(NotchViewTest, StreamedAnswerGrowsTheIslandGradually) {
    auto controller = island(false, false, true);
    NotchView& view = controller->view();
    controller->showQuestion(QStringLiteral("Why?"), QString(), false);
    view.finishAnimations();
    const double before = view.islandFrame().height();
    // 28 characters repeated 8 times make 224, enough to wrap. The false means that the answer is
    // still streaming.
    controller->updateAnswer(QString(QStringLiteral("A longer answer that wraps. ")).repeated(8),
                             false);
    // The growth starts from the old height and eases to the new one.
    EXPECT_LT(view.islandFrame().height(), before + 1);
    // The same maximum that the view takes for its frame once the easing is over.
    const double target =
        std::max(view.measuredHeight(), controller->model().islandSize().height());
    // Makes sure there is a real distance to cover. With a small one, a sudden jump could pass for
    // a gradual change.
    EXPECT_GT(target, before + 20);
    // Keeps the event loop running while it compares, which lets the animation advance to its end.
    QTRY_COMPARE(view.islandFrame().height(), target);

    // Under reduced motion the island changes at once.
    auto still = island(false);
    still->showQuestion(QStringLiteral("Why?"), QString(), false);
    still->updateAnswer(QString(QStringLiteral("A longer answer that wraps. ")).repeated(8), false);
    // Read without running the event loop first, so an animated change would still show the old
    // height here.
    EXPECT_EQ(still->view().islandFrame().height(),
              std::max(still->view().measuredHeight(), still->model().islandSize().height()));
}

namespace {

// The words of each showing of a widget: what screen readers are told of a notification.
class Showings : public QObject {
public:
    std::vector<QString> words;
    // Reads the name at the moment of showing, so the text must already be set by then. Returning
    // false lets the event go on to the widget.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            words.push_back(static_cast<QWidget*>(watched)->accessibleName());
        return false;
    }
};

} // namespace

// A student who cannot see the island hears it: the question is the island's name, the answer
// as far as it has come its description, and each whole answer is announced, after the question,
// by a notification that shows anew without taking the focus.
TEST(NotchViewTest, ScreenReadersHearTheQuestionAndEachWholeAnswer) {
    Accessibility::install();
    auto controller = island(false);
    controller->setShown(true);
    ASSERT_TRUE(controller->panel().isVisible());
    // The view hands out its announcer as const, while installing an event filter needs a mutable
    // object.
    auto& announcer = const_cast<Announcer&>(controller->view().announcer());
    Showings heard;
    announcer.installEventFilter(&heard);
    // Qt owns this interface, so it is not deleted here. It reads the view's texts when asked, so
    // one pointer serves the checks before and after each update.
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(&controller->view());
    const QString question = QStringLiteral("What is the capital of France?");
    controller->showQuestion(question, QString(), false);
    controller->updateAnswer(QStringLiteral("Par"), false);
    EXPECT_EQ(view->text(QAccessible::Name), NotchLayout::questionText(question, QString()));
    EXPECT_EQ(view->text(QAccessible::Description), QStringLiteral("Par"));
    EXPECT_TRUE(heard.words.empty()) << "nothing while the answer streams";
    controller->updateAnswer(QStringLiteral("Paris."), true);
    EXPECT_EQ(view->text(QAccessible::Description), QStringLiteral("Paris."));
    const QString spoken = NotchLayout::questionText(question, QString()) + "\nParis.";
    EXPECT_EQ(heard.words, std::vector<QString>{spoken});
    QAccessibleInterface* notification = QAccessible::queryAccessibleInterface(&announcer);
    EXPECT_EQ(notification->role(), QAccessible::Notification);
    EXPECT_EQ(notification->text(QAccessible::Name), spoken);
    EXPECT_FALSE(notification->state().invisible);
    // A notification that could take the focus might pull the student away from where they are
    // typing.
    EXPECT_FALSE(notification->state().focusable);
    // The same words again are a new answer, heard again.
    controller->showQuestion(question, QString(), false);
    controller->updateAnswer(QStringLiteral("Paris."), true);
    // A widget that is already visible gets no further show event, so the second entry proves that
    // the notification was hidden and shown anew for the same words.
    EXPECT_EQ(heard.words, (std::vector<QString>{spoken, spoken}));
}
