/*
 * Implements the scheduler with one QTimer per handle. The timer is a member of the handle, so
 * destroying the handle stops it and nothing else has to be cancelled.
 */
#include "NotchScheduler.h"

#include <QTimer>

namespace quorb::lecture {

namespace {

class TimerHandle : public NotchScheduler::Handle {
public:
    TimerHandle(int ms, bool repeat, std::function<void()> action) {
        timer_.setSingleShot(!repeat);
        timer_.setTimerType(Qt::PreciseTimer);
        // The connection needs no context object: it ends with `timer_`, its sender, and the
        // action is destroyed along with it.
        QObject::connect(&timer_, &QTimer::timeout, [action = std::move(action)] { action(); });
        timer_.start(ms);
    }

private:
    QTimer timer_;
};

class QtScheduler : public NotchScheduler {
public:
    std::unique_ptr<Handle> after(int ms, std::function<void()> action) override {
        return std::make_unique<TimerHandle>(ms, false, std::move(action));
    }
    std::unique_ptr<Handle> every(int ms, std::function<void()> action) override {
        return std::make_unique<TimerHandle>(ms, true, std::move(action));
    }
};

} // namespace

std::unique_ptr<NotchScheduler> NotchScheduler::qt() {
    return std::make_unique<QtScheduler>();
}

} // namespace quorb::lecture
