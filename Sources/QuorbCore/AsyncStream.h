#pragma once

#include "AwaitSignal.h"
#include "Cancellation.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quorb {

// The signal half of a stream's channel (a template cannot declare signals).
class StreamNotifier : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void changed();
};

template <typename T> struct StreamChannel : StreamNotifier {
    std::deque<T> items;
    bool finished = false;
    bool stopped = false;
    std::exception_ptr error;
    std::function<void()> onTermination;

    // Runs the termination action once, whichever end ends the stream first.
    void terminate() {
        if (auto action = std::move(onTermination)) {
            onTermination = nullptr;
            action();
        }
    }
    void stop() {
        if (stopped)
            return;
        stopped = true;
        items.clear();
        terminate();
        Q_EMIT changed();
    }
};

// The producing end of an `AsyncStream`: yields items, then finishes with or without an error.
// Everything after the end, or after the consumer stopped, is ignored.
template <typename T> class StreamWriter {
public:
    StreamWriter() = default;
    explicit StreamWriter(std::shared_ptr<StreamChannel<T>> channel)
        : m_channel(std::move(channel)) {}

    void yield(T item) const {
        if (!isOpen())
            return;
        m_channel->items.push_back(std::move(item));
        Q_EMIT m_channel->changed();
    }
    void finish() const { end(nullptr); }
    void fail(std::exception_ptr error) const { end(std::move(error)); }

    // True once the consumer stopped or dropped the stream: the producer should end its work.
    bool isStopped() const { return !m_channel || m_channel->stopped; }
    bool isFinished() const { return !m_channel || m_channel->finished; }

    // Runs `action` once when the stream ends: the consumer stops or drops it, or the producer
    // finishes it. At once when that has already happened.
    void onTermination(std::function<void()> action) const {
        if (!m_channel)
            return;
        if (m_channel->stopped || m_channel->finished) {
            action();
            return;
        }
        m_channel->onTermination = std::move(action);
    }

private:
    bool isOpen() const { return m_channel && !m_channel->stopped && !m_channel->finished; }
    void end(std::exception_ptr error) const {
        if (!isOpen())
            return;
        m_channel->error = std::move(error);
        m_channel->finished = true;
        // Keep the channel alive even if the action drops the last other reference.
        const auto channel = m_channel;
        channel->terminate();
        Q_EMIT channel->changed();
    }

    std::shared_ptr<StreamChannel<T>> m_channel;
};

// An asynchronous sequence of items on the owner thread, buffered without bound, that ends
// normally or with an error. Dropping it, `stop()`, or cancelling a wait in `next()` ends it
// for the producer: its termination action runs, later items are dropped, no error is reported.
template <typename T> class AsyncStream {
public:
    static std::pair<AsyncStream, StreamWriter<T>> create() {
        auto channel = std::make_shared<StreamChannel<T>>();
        return {AsyncStream(channel), StreamWriter<T>(channel)};
    }
    static AsyncStream failed(std::exception_ptr error) {
        auto [stream, writer] = create();
        writer.fail(std::move(error));
        return std::move(stream);
    }

    AsyncStream() = default;
    AsyncStream(AsyncStream&&) noexcept = default;
    AsyncStream& operator=(AsyncStream&& other) noexcept {
        if (this != &other) {
            stop();
            m_channel = std::move(other.m_channel);
        }
        return *this;
    }
    AsyncStream(const AsyncStream&) = delete;
    AsyncStream& operator=(const AsyncStream&) = delete;
    ~AsyncStream() { stop(); }

    // The next item; nullopt at the normal end (or once stopped); throws the stream's error at
    // a failed end, and `Cancelled` when `cancel` fires while waiting (which stops the stream).
    QCoro::Task<std::optional<T>> next(CancelToken cancel = {}) {
        // Keep the channel alive across waits even if this handle is moved from meanwhile.
        const auto channel = m_channel;
        while (channel && !channel->stopped) {
            if (!channel->items.empty()) {
                T item = std::move(channel->items.front());
                channel->items.pop_front();
                co_return std::optional<T>(std::move(item));
            }
            if (channel->finished) {
                if (channel->error)
                    std::rethrow_exception(channel->error);
                co_return std::nullopt;
            }
            try {
                co_await awaitSignal(channel.get(), &StreamNotifier::changed, cancel);
            } catch (const Cancelled&) {
                channel->stop();
                throw;
            }
        }
        co_return std::nullopt;
    }

    void stop() {
        if (m_channel)
            m_channel->stop();
    }

    // True when the handle refers to a stream (a moved-from or default one does not).
    bool isValid() const { return m_channel != nullptr; }

private:
    explicit AsyncStream(std::shared_ptr<StreamChannel<T>> channel)
        : m_channel(std::move(channel)) {}
    std::shared_ptr<StreamChannel<T>> m_channel;
};

} // namespace quorb
