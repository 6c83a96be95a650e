/*
 * Tests whether a sound server can be reached by opening a short-lived connection and turning its
 * loop until it is ready, fails or runs out of time.
 */
#include "SoundServerProbe.h"

#include "PulseConnection.h"

namespace quorb::lecture {

bool soundServerAnswers(double timeout) {
    const auto deadline = PulseConnection::Clock::now() +
                          std::chrono::duration_cast<PulseConnection::Clock::duration>(
                              std::chrono::duration<double>(timeout));
    PulseConnection connection;
    return connection.connect("quorb-probe") &&
           connection.runUntil([&] { return connection.isReady(); }, deadline);
}

} // namespace quorb::lecture
