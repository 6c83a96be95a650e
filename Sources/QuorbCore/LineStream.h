#pragma once

#include "Cancellation.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quorb {

class LineChannel;

// The writing end of a line stream, held by the reader that produces the lines.
class LineWriter {
public:
    LineWriter() = default;
    explicit LineWriter(std::shared_ptr<LineChannel> channel)
        : m_channel(std::move(channel)) {}

    void push(const QString& line) const;
    void finish() const;
    void fail(std::exception_ptr error) const;
    // True once the consumer stopped or dropped the stream: the reader should end its work.
    bool isStopped() const;
    // Runs `onStop` (at most once) when the consumer stops; at once if it already has.
    void onStop(std::function<void()> onStop) const;

private:
    std::shared_ptr<LineChannel> m_channel;
};

// An asynchronous sequence of non-empty lines that ends normally or with an error.
// Dropping it, or calling `stop()`, cancels the work behind it; a stopped stream yields nothing
// further and reports no error.
class LineStream {
public:
    // A stream and the writer that feeds it.
    static std::pair<LineStream, LineWriter> create();
    // A stream that ends at once with `error`, yielding nothing.
    static LineStream failed(std::exception_ptr error);

    LineStream(LineStream&&) noexcept = default;
    LineStream& operator=(LineStream&& other) noexcept;
    LineStream(const LineStream&) = delete;
    LineStream& operator=(const LineStream&) = delete;
    ~LineStream();

    // The next line; nullopt at the normal end; throws the stream's error at a failed end, and
    // `Cancelled` when `cancel` fires while waiting (which also stops the stream).
    QCoro::Task<std::optional<QString>> next(CancelToken cancel = {});

    void stop();

private:
    explicit LineStream(std::shared_ptr<LineChannel> channel)
        : m_channel(std::move(channel)) {}
    std::shared_ptr<LineChannel> m_channel;
};

class LineChannel : public QObject {
    Q_OBJECT
public:
    std::deque<QString> lines;
    bool finished = false;
    bool stopped = false;
    std::exception_ptr error;
    std::function<void()> onStop;

    void stop();

Q_SIGNALS:
    void changed();
};

} // namespace quorb
