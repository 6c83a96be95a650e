#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quorb::lecture {

// Runs blocks one at a time, in the order they were scheduled, on one worker thread of its own.
// Destroying it waits for the running block and drops the ones not yet started.
class SerialQueue {
public:
    SerialQueue();
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> block);
    // Runs the block on the worker and returns once it has run; runs it in place when called
    // from the worker itself.
    void sync(const std::function<void()>& block);
    bool isCurrent() const;

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_blocks;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace quorb::lecture
