/*
 * Feeds made-up wheel events to a shown window and checks which of them become a swipe that
 * replies to a row and which go on to the window's widget. The fixture's send builds each event
 * and advances a clock of its own, run plays a list of steps, and the tests compare the reply
 * keys, the haptic count, the row's offset and the widget's wheel count. Phased events mark their
 * own start and end, while phaseless ones are split by gaps in time. The last test stands apart
 * and follows the signals of a window being resized.
 */
#include "SwipeToReply.h"
#include "LiveResize.h"

#include "AsyncTest.h"

#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace quorb;
using quorb::test::spinUntil;

namespace {

// A window that counts the wheel events that reach it.
class WheelTarget : public QWidget {
public:
    int wheels = 0;

protected:
    void wheelEvent(QWheelEvent* event) override {
        ++wheels;
        event->accept();
    }
};

// Movement defaults to zero, so a bare phase such as {ended} is a complete step.
struct Step {
    Qt::ScrollPhase phase;
    int dx = 0;
    int dy = 0;
};

class SwipeTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(200, 200);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Events sent in a row are stamped 10 apart, well inside this interval of 40, so they stay
        // one gesture; the tests add 500 or 1000 to the clock to start another.
        swipe.setQuietInterval(40);
        swipe.setHaptic([this] { ++haptics; });
        swipe.setHovered(QStringLiteral("m1"));
        swipe.start([this](const QString& key) { replies.append(key); });
    }
    // Stops the watching while the members its callbacks write to still exist: replies is declared
    // after swipe and so is destroyed before it. A test may have called stop already.
    void TearDown() override { swipe.stop(); }

    // One event as the system sends it; a phaseless one with pixel deltas is a touchpad's
    // under X11.
    void send(const Step& step, bool pixels = true) {
        const QPoint delta(step.dx, step.dy);
        // With pixels, a dx of 30 gives a pixel delta of 30 and an angle delta of 240. Without
        // them, a dx of 1 is one wheel notch: no pixel delta and an angle delta of 120.
        QWheelEvent event(QPointF(50, 50), QPointF(50, 50), pixels ? delta : QPoint(),
                          pixels ? delta * 8 : delta * 120, Qt::NoButton, Qt::NoModifier,
                          step.phase, false);
        event.setTimestamp(now);
        now += 10;
        // Goes to the window handle rather than the widget, so wheelEvent counts only what was let
        // through on the way.
        QCoreApplication::sendEvent(window.windowHandle(), &event);
    }
    // The greatest displacement seen while sending `steps`.
    double run(const std::vector<Step>& steps) {
        double widest = 0;
        for (const Step& step : steps) {
            send(step);
            // Compares sizes but keeps the sign, so a swipe to the left returns a negative number.
            if (std::abs(swipe.offset()) > std::abs(widest))
                widest = swipe.offset();
        }
        return widest;
    }

    WheelTarget window;
    SwipeToReply swipe;
    QStringList replies;
    int haptics = 0;
    ulong now = 1000;
};

} // namespace

TEST_F(SwipeTest, PhasedGesturesFireOnceBeyondTheDistance) {
    constexpr auto began = Qt::ScrollBegin;
    constexpr auto changed = Qt::ScrollUpdate;
    constexpr auto ended = Qt::ScrollEnd;
    struct Case {
        const char* name;
        bool hovered;
        std::vector<Step> steps;
        int replies;
        double widest;
        int passed; // events that reached the window's widget
    };
    // The offset is 0.6 of the distance, up to 56: 71 gives 42.6, while 121 would give 72.6 and
    // stops at 56. A total of exactly 70 doesn't reply, 71 does, and crossing the distance again
    // in the same gesture adds nothing. A gesture counts as horizontal only if x is more than 1.5
    // times y, so 30 against 20 is vertical. The begin event passes in each case, which is why a
    // swipe that is taken still shows 1.
    const std::vector<Case> cases = {
        {"right, exactly 70 then past it, once",
         true,
         {{began},
          {changed, 30},
          {changed, 30, 2},
          {changed, 10},
          {changed, 1},
          {changed, 50},
          {changed, -100},
          {changed, 60},
          {ended}},
         1,
         56,
         1},
        {"left", true, {{began}, {changed, -40}, {changed, -31}, {ended}}, 1, -0.6 * 71, 1},
        {"short", true, {{began}, {changed, 40}, {changed, 30}, {ended}}, 0, 42, 1},
        {"x equal to 1.5 y is vertical for good",
         true,
         {{began}, {changed, 30, 20}, {changed, 100}, {ended}},
         0,
         0,
         4},
        {"vertical never turns",
         true,
         {{began}, {changed, 0, 10}, {changed, 100}, {changed, 100}, {ended}},
         0,
         0,
         5},
        {"no movement leaves it open",
         true,
         {{began}, {changed, 0, 0}, {changed, 80, 5}, {ended}},
         1,
         48,
         2},
        {"over no repliable row", false, {{began}, {changed, 100}, {ended}}, 0, 0, 3},
        {"momentum after the lift passes",
         true,
         {{began}, {changed, 80}, {ended}, {Qt::ScrollMomentum, 40}, {Qt::ScrollMomentum, 20}},
         1,
         48,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An offset left over from the previous case would be counted in this one's widest value.
        ASSERT_TRUE(spinUntil([&] { return swipe.offset() == 0; })) << "the last row springs back";
        replies.clear();
        haptics = 0;
        window.wheels = 0;
        swipe.setHovered(c.hovered ? QStringLiteral("m1") : QString());
        const double widest = run(c.steps);
        EXPECT_EQ(replies.size(), c.replies);
        // One haptic tap goes with each reply.
        EXPECT_EQ(haptics, c.replies);
        EXPECT_NEAR(widest, c.widest, 1e-9);
        EXPECT_EQ(window.wheels, c.passed);
        if (c.replies) {
            EXPECT_EQ(replies.first(), QStringLiteral("m1"));
        }
    }
}

TEST_F(SwipeTest, TheRowCapturedAtTheStartIsTheOneRepliedTo) {
    send({Qt::ScrollBegin});
    swipe.setHovered(QStringLiteral("m2"));
    send({Qt::ScrollUpdate, 50});
    swipe.setHovered(QString());
    send({Qt::ScrollUpdate, 50});
    EXPECT_EQ(replies, QStringList{QStringLiteral("m1")});
    EXPECT_EQ(swipe.key(), QStringLiteral("m1"));
    // The total of 100 would give 60, so this is the upper limit.
    EXPECT_EQ(swipe.offset(), 56);
    send({Qt::ScrollEnd});
    ASSERT_TRUE(spinUntil([&] { return swipe.offset() == 0; }));
    EXPECT_EQ(swipe.key(), QStringLiteral("m1")) << "the key stays, drawn in place";
}

TEST_F(SwipeTest, PhaselessTouchpadEventsMakeGesturesBetweenQuietGaps) {
    // One gesture: the first event begins it, the list never sees the swipe.
    send({Qt::NoScrollPhase, 30});
    send({Qt::NoScrollPhase, 30});
    // 0.6 of 30 + 30. The next 20 bring the total to 80, past 70, and the reply comes at once,
    // with no end event to wait for.
    EXPECT_DOUBLE_EQ(swipe.offset(), 36);
    send({Qt::NoScrollPhase, 20});
    EXPECT_EQ(replies.size(), 1);
    EXPECT_EQ(haptics, 1);
    EXPECT_EQ(window.wheels, 0);
    // Silence ends it and the row springs back.
    ASSERT_TRUE(spinUntil([&] { return swipe.offset() == 0; }));

    // After a gap, a new gesture: vertical, so it scrolls.
    now += 1000;
    send({Qt::NoScrollPhase, 0, -30});
    // Sideways, but only 10 after the vertical event, so it belongs to the same gesture and still
    // scrolls.
    send({Qt::NoScrollPhase, 90, 0});
    EXPECT_EQ(window.wheels, 2);
    EXPECT_EQ(replies.size(), 1);

    // A gap in the events' own times begins a new gesture even before the timer ends the old.
    now += 500;
    // A single event of 80 is enough to reply, and it is kept from the window, whose count stays
    // at 2.
    send({Qt::NoScrollPhase, 80, 0});
    EXPECT_EQ(replies.size(), 2);
    EXPECT_EQ(window.wheels, 2);

    // A mouse wheel's notches are not a gesture.
    now += 500;
    send({Qt::NoScrollPhase, 1, 0}, false);
    send({Qt::NoScrollPhase, 1, 0}, false);
    EXPECT_EQ(window.wheels, 4);
    EXPECT_EQ(replies.size(), 2);
}

TEST_F(SwipeTest, StartingTwiceWatchesOnceWithTheLatestAction) {
    QStringList latest;
    swipe.start([&](const QString& key) { latest.append(key); });
    EXPECT_TRUE(swipe.isWatching());
    send({Qt::ScrollBegin});
    send({Qt::ScrollUpdate, 30});
    // 0.6 of 30; handling the event twice would give 36.
    EXPECT_DOUBLE_EQ(swipe.offset(), 18) << "one watcher, one handling per event";
    send({Qt::ScrollUpdate, 50});
    send({Qt::ScrollEnd});
    EXPECT_TRUE(replies.isEmpty());
    EXPECT_EQ(latest, QStringList{QStringLiteral("m1")});

    swipe.stop();
    // A second stop must do no harm.
    swipe.stop();
    EXPECT_FALSE(swipe.isWatching());
    window.wheels = 0;
    send({Qt::ScrollBegin});
    send({Qt::ScrollUpdate, 100});
    send({Qt::ScrollEnd});
    // With nothing watching, even the update and end events of a long swipe arrive.
    EXPECT_EQ(window.wheels, 3);
    EXPECT_EQ(latest.size(), 1);
}

TEST_F(SwipeTest, AWatcherOutlivingItsObjectLetsEverythingThrough) {
    auto gone = std::make_unique<SwipeToReply>();
    gone->setHovered(QStringLiteral("m1"));
    int calls = 0;
    gone->start([&](const QString&) { ++calls; });
    gone.reset();
    // The fixture's own watcher has to go too, or it would take the swipe and the window would
    // count only the begin event.
    swipe.stop();
    send({Qt::ScrollBegin});
    send({Qt::ScrollUpdate, 100});
    send({Qt::ScrollEnd});
    EXPECT_EQ(window.wheels, 3);
    EXPECT_EQ(calls, 0);
}

TEST(LiveResize, AResizeOfAShownWindowMarksItUntilQuiet) {
    LiveResize resize(30);
    QSignalSpy changes(&resize, &LiveResize::resizingChanged);
    QWidget hidden;
    hidden.resize(100, 100);
    EXPECT_FALSE(resize.isResizing()) << "laying out an unshown window is no resize";

    QWidget window;
    window.resize(200, 150);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Showing the window may itself count as a resize, so let that settle before clearing the spy.
    ASSERT_TRUE(spinUntil([&] { return !resize.isResizing(); }));
    changes.clear();
    window.resize(260, 180);
    EXPECT_TRUE(resize.isResizing());
    window.resize(280, 190);
    ASSERT_TRUE(spinUntil([&] { return !resize.isResizing(); }));
    // Two resizes in quick succession make one pair of signals: true at the first, false once
    // quiet.
    ASSERT_EQ(changes.count(), 2);
    EXPECT_TRUE(changes.first().first().toBool());
    EXPECT_FALSE(changes.last().first().toBool());
}
