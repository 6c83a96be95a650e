#pragma once

#include <functional>

namespace quorb::lecture {

// Whether the earlier standalone lecture application runs, and the way to ask it to quit.
class StandaloneWatch {
public:
    virtual ~StandaloneWatch() = default;

    virtual bool isRunning() const = 0;
    // Asks every running instance to quit; its going away is reported like any other.
    virtual void quit() = 0;
    // Called on the main thread when the application starts or goes away.
    std::function<void()> onChange = [] {};
};

} // namespace quorb::lecture
