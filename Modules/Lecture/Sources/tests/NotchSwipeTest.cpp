#include "NotchSwipe.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quorb::lecture;

TEST(NotchSwipeTest, DragSwipesPastEighteenPoints) {
    EXPECT_EQ(NotchSwipe::dragEnded(18), std::nullopt);
    EXPECT_EQ(NotchSwipe::dragEnded(-18), std::nullopt);
    EXPECT_EQ(NotchSwipe::dragEnded(0), std::nullopt);
    EXPECT_EQ(NotchSwipe::dragEnded(19), std::optional<bool>(false));
    EXPECT_EQ(NotchSwipe::dragEnded(-19), std::optional<bool>(true));
}

namespace {
using Phase = ScrollSwipe::Phase;

std::vector<bool> feed(ScrollSwipe& swipe, const std::vector<ScrollSwipe::Event>& events) {
    std::vector<bool> fired;
    for (const auto& e : events) {
        if (const auto up = swipe.feed(e))
            fired.push_back(*up);
    }
    return fired;
}
} // namespace

TEST(NotchSwipeTest, PhasedGestureFiresOnceWhenItsSumPassesFourteen) {
    ScrollSwipe swipe;
    std::vector<std::optional<bool>> results;
    for (const auto& e : std::vector<ScrollSwipe::Event>{{Phase::began, 6, false, true, 0},
                                                         {Phase::changed, 6, false, true, 10},
                                                         {Phase::changed, 6, false, true, 20},
                                                         {Phase::changed, 12, false, true, 30},
                                                         {Phase::ended, 0, false, true, 40}})
        results.push_back(swipe.feed(e));
    // 6 + 6 = 12 is not past 14; 18 is.
    EXPECT_EQ(results[1], std::nullopt);
    EXPECT_EQ(results[2], std::optional<bool>(true));
    EXPECT_EQ(results[3], std::nullopt);

    // Momentum never fires; the next gesture can fire again, inverted it reads the other way.
    EXPECT_EQ(feed(swipe, {{Phase::momentum, 40, false, true, 50},
                           {Phase::began, 20, true, true, 60},
                           {Phase::ended, 0, true, true, 70}}),
              std::vector<bool>{false});
}

TEST(NotchSwipeTest, PhaselessPixelDeltasAreOneGestureUntilTheyPause) {
    ScrollSwipe swipe;
    // X11 touchpad scrolling: no phases. 30 points in one stream fire once.
    EXPECT_EQ(feed(swipe, {{Phase::none, -5, false, true, 0},
                           {Phase::none, -5, false, true, 16},
                           {Phase::none, -5, false, true, 32},
                           {Phase::none, -15, false, true, 48}}),
              std::vector<bool>{false});
    // After a pause a new stream starts from zero.
    EXPECT_EQ(feed(swipe, {{Phase::none, 10, false, true, 48 + 251},
                           {Phase::none, 10, false, true, 48 + 260}}),
              std::vector<bool>{true});
    // Within the pause the stream goes on and has fired already.
    EXPECT_TRUE(feed(swipe, {{Phase::none, 30, false, true, 48 + 400}}).empty());
}

TEST(NotchSwipeTest, WheelFiresAtMostOncePerHalfSecond) {
    ScrollSwipe swipe;
    // Two clicks 0.3 s apart give one swipe; a click after the pause gives another.
    EXPECT_EQ(feed(swipe, {{Phase::none, 1, false, false, 1000},
                           {Phase::none, 1, false, false, 1300},
                           {Phase::none, -1, false, false, 1501}}),
              (std::vector<bool>{true, false}));
    // Ignored clicks do not extend the pause.
    ScrollSwipe other;
    EXPECT_EQ(feed(other, {{Phase::none, 1, false, false, 1000},
                           {Phase::none, 1, false, false, 1400},
                           {Phase::none, 1, false, false, 1501}}),
              (std::vector<bool>{true, true}));
    // A delta of 0.4 is no click.
    ScrollSwipe small;
    EXPECT_TRUE(feed(small, {{Phase::none, 0.4, false, false, 1000}}).empty());
}
