#pragma once

#include <functional>

namespace quorb {

// The calendar clock, for time stamps that are compared with the service's (seconds since
// 1970). Waits use `ContinuousClock` instead, which the user cannot set.
namespace WallClock {

// Seconds since 1970 now, with the clock's full precision.
double now();

// `now` as a function, the default wherever a component takes a clock.
std::function<double()> reader();

} // namespace WallClock

} // namespace quorb
