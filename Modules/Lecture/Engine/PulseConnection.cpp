/*
 * Wraps a PulseAudio context and a main loop that advances only when its owner calls turn() or
 * runUntil(). connect() merely begins connecting, so the caller then runs the loop until the
 * context is ready. The loop outlives each context, which allows connecting again.
 */
#include "PulseConnection.h"

#include <pulse/subscribe.h>

#include <algorithm>

namespace quorb::lecture {

PulseConnection::PulseConnection()
    : m_loop(pa_mainloop_new()) {}

PulseConnection::~PulseConnection() {
    disconnect();
    if (m_loop)
        pa_mainloop_free(m_loop);
}

bool PulseConnection::connect(const char* name) {
    disconnect();
    if (!m_loop)
        return false;
    m_context = pa_context_new(pa_mainloop_get_api(m_loop), name);
    if (!m_context)
        return false;
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        disconnect();
        return false;
    }
    return true;
}

void PulseConnection::disconnect() {
    if (!m_context)
        return;
    // Callbacks go first, so that disconnecting calls none of them.
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

pa_context_state_t PulseConnection::state() const {
    return m_context ? pa_context_get_state(m_context) : PA_CONTEXT_UNCONNECTED;
}

bool PulseConnection::isDead() const {
    return !m_context || !PA_CONTEXT_IS_GOOD(state());
}

void PulseConnection::turn(std::chrono::milliseconds timeout) {
    if (!m_loop)
        return;
    // A negative timeout would make the loop wait without limit, so it is raised to 0.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
        std::max(timeout, std::chrono::milliseconds(0)));
    if (pa_mainloop_prepare(m_loop, int(micros.count())) < 0)
        return;
    if (pa_mainloop_poll(m_loop) < 0)
        return;
    pa_mainloop_dispatch(m_loop);
}

bool PulseConnection::runUntil(const std::function<bool()>& done, Clock::time_point deadline) {
    for (;;) {
        // Asked before the other checks, so a condition already met succeeds even past the
        // deadline.
        if (done())
            return true;
        if (isDead())
            return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        // Short turns let a condition changed outside the loop be noticed: 250 ms left gives waits
        // of at most 100, 100 and 50.
        turn(std::min(left, std::chrono::milliseconds(100)));
    }
}

void PulseConnection::wakeUp() {
    if (m_loop)
        pa_mainloop_wakeup(m_loop);
}

} // namespace quorb::lecture
