#pragma once

#include <QtGlobal>

#include <optional>

namespace quorb::lecture {

// Turns drags and scrolls on the island into vertical swipes.
namespace NotchSwipe {

// A press must move this far before it counts as a drag.
inline constexpr double minimumDragDistance = 8;

// A drag that ended `dy` below its start (negative: above): up, down, or no swipe.
std::optional<bool> dragEnded(double dy);

} // namespace NotchSwipe

// One swipe per scroll gesture. Touchpads that report phases are followed by them; X11 reports
// none, so there a stream of pixel deltas is one gesture until it pauses, and a classic wheel
// fires at most once per half second.
class ScrollSwipe {
public:
    enum class Phase { none, began, changed, ended, momentum };

    struct Event {
        Phase phase = Phase::none;
        double deltaY = 0;     // pixels for a touchpad, notches (120ths / 120) for a wheel
        bool inverted = false; // natural scrolling: the fingers move against the content
        bool precise = false;  // a touchpad's pixel deltas rather than wheel notches
        qint64 ms = 0;         // event time
    };

    // Touchpad deltas past this sum fire.
    static constexpr double threshold = 14;
    static constexpr qint64 wheelPauseMs = 500;
    // Pixel deltas this far apart start a new gesture.
    static constexpr qint64 gesturePauseMs = 250;

    // Up (true) or down when the event completes a swipe.
    std::optional<bool> feed(const Event& event);

private:
    std::optional<bool> accumulate(double v);

    double accumulated_ = 0;
    bool fired_ = false;
    std::optional<qint64> lastWheel_;
    std::optional<qint64> lastPrecise_;
};

} // namespace quorb::lecture
