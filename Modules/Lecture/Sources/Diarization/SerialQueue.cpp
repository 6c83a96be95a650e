/*
 * Hands blocks from other threads to one worker through a locked deque and a condition variable.
 * sync() is built on async() plus a promise, so it also waits for the blocks scheduled before it.
 */
#include "SerialQueue.h"

#include <future>

namespace quorb::lecture {

SerialQueue::SerialQueue()
    : m_thread([this] { run(); }) {}

SerialQueue::~SerialQueue() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        dropped.swap(m_blocks);
    }
    m_wake.notify_all();
    if (isCurrent())
        m_thread.detach();
    else
        m_thread.join();
    // Dropped blocks die here, outside the lock: their captures may do work when destroyed.
}

void SerialQueue::async(std::function<void()> block) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_blocks.push_back(std::move(block));
    }
    m_wake.notify_one();
}

void SerialQueue::sync(const std::function<void()>& block) {
    // Waiting here on the worker would deadlock, since it would wait for itself.
    if (isCurrent()) {
        block();
        return;
    }
    std::promise<void> done;
    auto future = done.get_future();
    // Capturing by reference works because this call does not return before the block has run.
    async([&] {
        block();
        done.set_value();
    });
    future.wait();
}

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == m_thread.get_id();
}

void SerialQueue::run() {
    for (;;) {
        std::function<void()> block;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_blocks.empty(); });
            // Checked before the deque, so stopping wins over waiting blocks.
            if (m_stopping)
                return;
            block = std::move(m_blocks.front());
            m_blocks.pop_front();
        }
        // Runs without the lock, so a block can schedule more blocks.
        block();
    }
}

} // namespace quorb::lecture
