#include "SoundServerProbe.h"

#include <pulse/context.h>
#include <pulse/mainloop.h>

#include <algorithm>
#include <chrono>

namespace quorb::lecture {

bool soundServerAnswers(double timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(timeout));
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop)
        return false;
    bool ready = false;
    if (pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "quorb-probe")) {
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
            for (;;) {
                const pa_context_state_t state = pa_context_get_state(context);
                if (state == PA_CONTEXT_READY) {
                    ready = true;
                    break;
                }
                if (!PA_CONTEXT_IS_GOOD(state))
                    break;
                const auto left =
                    std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
                if (left.count() <= 0)
                    break;
                // Waits at most until the deadline for the server's next word.
                if (pa_mainloop_prepare(loop, int(std::min<long long>(left.count(), 100'000))) <
                        0 ||
                    pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
                    break;
            }
            pa_context_disconnect(context);
        }
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    return ready;
}

} // namespace quorb::lecture
