#pragma once

#include <functional>
#include <memory>

namespace quorb::lecture {

// The island's timers, injectable so tests run its seconds on a fake clock. Dropping a handle
// cancels what it stands for.
class NotchScheduler {
public:
    class Handle {
    public:
        virtual ~Handle() = default;
    };

    virtual ~NotchScheduler() = default;
    // Runs `action` once on the main thread after `ms`.
    virtual std::unique_ptr<Handle> after(int ms, std::function<void()> action) = 0;
    // Runs `action` every `ms` until the handle is dropped.
    virtual std::unique_ptr<Handle> every(int ms, std::function<void()> action) = 0;

    // Qt timers on the main thread's event loop.
    static std::unique_ptr<NotchScheduler> qt();
};

} // namespace quorb::lecture
