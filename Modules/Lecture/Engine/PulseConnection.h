#pragma once

#include <pulse/context.h>
#include <pulse/mainloop.h>

#include <chrono>
#include <functional>

namespace quorb::lecture {

// A connection of our own to the sound server (PULSE_SERVER, else the user's own), on a loop
// that only the thread using it turns, each turn bounded: nothing waits on the server longer
// than that thread says, and several connections share nothing. Never starts a server.
class PulseConnection {
public:
    using Clock = std::chrono::steady_clock;

    PulseConnection();
    // Disconnects; frees the loop.
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Starts connecting as `name` (any earlier context is dropped); false when that fails at
    // once, as it does when no server listens.
    bool connect(const char* name);
    // Turns the loop until `done()` holds or `deadline` passes; false then. Also false when the
    // context fails first.
    bool runUntil(const std::function<bool()>& done, Clock::time_point deadline);
    // One turn of the loop: waits up to `timeout` for something to do, then does it.
    void turn(std::chrono::milliseconds timeout);
    // Ends a wait in `turn()` at once. Any thread.
    void wakeUp();
    // Drops the context (a failed one, or to connect again).
    void disconnect();

    pa_context* context() const { return m_context; }
    // UNCONNECTED without a context.
    pa_context_state_t state() const;
    bool isReady() const { return state() == PA_CONTEXT_READY; }
    // Failed or ended, or no context at all.
    bool isDead() const;

private:
    pa_mainloop* m_loop;
    pa_context* m_context = nullptr;
};

} // namespace quorb::lecture
