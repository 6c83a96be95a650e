/*
 * Converts the system clock's time since its epoch to a double, keeping fractional seconds.
 */
#include "WallClock.h"

#include <chrono>

namespace quorb::WallClock {

double now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::function<double()> reader() {
    return &now;
}

} // namespace quorb::WallClock
