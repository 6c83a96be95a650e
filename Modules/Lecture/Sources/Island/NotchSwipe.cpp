/*
 * Decides when a drag or a scroll counts as a swipe; true means up, false down, and no value means
 * no swipe. ScrollSwipe sums the deltas of a gesture and fires once when the sum passes the
 * threshold, then waits for the next gesture to reset it.
 */
#include "NotchSwipe.h"

#include <cmath>

namespace quorb::lecture {

// Exactly 18 either way is still no swipe; -19 is up.
std::optional<bool> NotchSwipe::dragEnded(double dy) {
    if (dy < -18 || dy > 18)
        return dy < -18;
    return std::nullopt;
}

std::optional<bool> ScrollSwipe::accumulate(double v) {
    accumulated_ += v;
    if (!fired_ && std::abs(accumulated_) > threshold) {
        fired_ = true;
        return accumulated_ > 0;
    }
    return std::nullopt;
}

std::optional<bool> ScrollSwipe::feed(const Event& event) {
    // The inertia after the fingers lift.
    if (event.phase == Phase::momentum)
        return std::nullopt;
    const double v = event.inverted ? -event.deltaY : event.deltaY;
    if (event.phase != Phase::none) {
        if (event.phase == Phase::began) {
            accumulated_ = 0;
            fired_ = false;
        }
        // Summed before the reset below, so the final event can still complete a swipe.
        const auto swipe = accumulate(v);
        if (event.phase == Phase::ended) {
            accumulated_ = 0;
            fired_ = false;
        }
        return swipe;
    }
    if (event.precise) {
        if (!lastPrecise_ || event.ms - *lastPrecise_ > gesturePauseMs) {
            accumulated_ = 0;
            fired_ = false;
        }
        lastPrecise_ = event.ms;
        return accumulate(v);
    }
    // The pause runs from the last notch that fired, so steady turning fires again after it.
    if ((!lastWheel_ || event.ms - *lastWheel_ > wheelPauseMs) && std::abs(event.deltaY) > 0.5) {
        lastWheel_ = event.ms;
        return v > 0;
    }
    return std::nullopt;
}

} // namespace quorb::lecture
