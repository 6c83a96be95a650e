#pragma once

#include "Cancellation.h"
#include "DeskEvents.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quorb::desk {

class DeskEventChannel;

// The producing end of a `DeskEventStream`, held by the task that reads the service.
class DeskEventWriter {
public:
    DeskEventWriter() = default;
    explicit DeskEventWriter(std::shared_ptr<DeskEventChannel> channel)
        : m_channel(std::move(channel)) {}

    void push(DeskEvents batch) const;
    void finish() const;
    void fail(std::exception_ptr error) const;
    // True once the consumer stopped or dropped the stream.
    bool isStopped() const;
    // Runs `onStop` (at most once) when the consumer stops; at once if it already has.
    void onStop(std::function<void()> onStop) const;

private:
    std::shared_ptr<DeskEventChannel> m_channel;
};

// An asynchronous sequence of event batches with an unbounded buffer, ending normally or with
// an error. Dropping it, or `stop()`, cancels the producer; a stopped stream yields nothing
// further and reports no error. Main thread only.
class DeskEventStream {
public:
    static std::pair<DeskEventStream, DeskEventWriter> create();

    DeskEventStream(DeskEventStream&&) noexcept = default;
    DeskEventStream& operator=(DeskEventStream&& other) noexcept;
    DeskEventStream(const DeskEventStream&) = delete;
    DeskEventStream& operator=(const DeskEventStream&) = delete;
    ~DeskEventStream();

    // The next batch; nullopt at the normal end; throws the stream's error at a failed end, and
    // `Cancelled` when `cancel` fires while waiting (which also stops the stream).
    QCoro::Task<std::optional<DeskEvents>> next(CancelToken cancel = {});

    void stop();

private:
    explicit DeskEventStream(std::shared_ptr<DeskEventChannel> channel)
        : m_channel(std::move(channel)) {}
    std::shared_ptr<DeskEventChannel> m_channel;
};

class DeskEventChannel : public QObject {
    Q_OBJECT
public:
    std::deque<DeskEvents> batches;
    bool finished = false;
    bool stopped = false;
    std::exception_ptr error;
    std::function<void()> onStop;

    void stop();

Q_SIGNALS:
    void changed();
};

} // namespace quorb::desk
