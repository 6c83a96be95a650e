/*
 * Joins a writer and a reader through one shared channel: the writer queues lines or marks the
 * end, and the change signal wakes a waiting reader, which then checks the channel again. Lines
 * queued before the end are still delivered, while a stop discards them and makes later writes do
 * nothing.
 */
#include "LineStream.h"

#include "AwaitSignal.h"

namespace quorb {

void LineChannel::stop() {
    if (stopped)
        return;
    // Set before the hook and the signal, so a stop called again from either returns at once.
    stopped = true;
    lines.clear();
    if (auto hook = std::move(onStop)) {
        onStop = nullptr;
        hook();
    }
    Q_EMIT changed();
}

void LineWriter::push(const QString& line) const {
    if (!m_channel || m_channel->stopped || m_channel->finished || line.isEmpty())
        return;
    m_channel->lines.push_back(line);
    Q_EMIT m_channel->changed();
}

void LineWriter::finish() const {
    if (!m_channel || m_channel->stopped || m_channel->finished)
        return;
    m_channel->finished = true;
    Q_EMIT m_channel->changed();
}

void LineWriter::fail(std::exception_ptr error) const {
    if (!m_channel || m_channel->stopped || m_channel->finished)
        return;
    m_channel->error = std::move(error);
    m_channel->finished = true;
    Q_EMIT m_channel->changed();
}

bool LineWriter::isStopped() const {
    return !m_channel || m_channel->stopped;
}

void LineWriter::onStop(std::function<void()> onStop) const {
    if (!m_channel)
        return;
    // A hook that arrives after the stop would otherwise never run, so it is called right away.
    if (m_channel->stopped) {
        onStop();
        return;
    }
    m_channel->onStop = std::move(onStop);
}

std::pair<LineStream, LineWriter> LineStream::create() {
    auto channel = std::make_shared<LineChannel>();
    return {LineStream(channel), LineWriter(channel)};
}

LineStream LineStream::failed(std::exception_ptr error) {
    auto [stream, writer] = create();
    writer.fail(std::move(error));
    return std::move(stream);
}

LineStream& LineStream::operator=(LineStream&& other) noexcept {
    if (this != &other) {
        // The channel held so far is stopped first, so its writer can tell that this reader is
        // gone.
        stop();
        m_channel = std::move(other.m_channel);
    }
    return *this;
}

LineStream::~LineStream() {
    stop();
}

void LineStream::stop() {
    if (m_channel)
        m_channel->stop();
}

QCoro::Task<std::optional<QString>> LineStream::next(CancelToken cancel) {
    // Keep the channel alive across waits even if this handle is moved from meanwhile.
    const auto channel = m_channel;
    while (channel && !channel->stopped) {
        if (!channel->lines.empty()) {
            QString line = std::move(channel->lines.front());
            channel->lines.pop_front();
            co_return line;
        }
        // Reached only with an empty queue: after two lines and a failure, two calls return the
        // lines and the third throws.
        if (channel->finished) {
            if (channel->error)
                std::rethrow_exception(channel->error);
            co_return std::nullopt;
        }
        try {
            co_await awaitSignal(channel.get(), &LineChannel::changed, cancel);
        } catch (const Cancelled&) {
            // Cancelling one wait ends the whole stream, so later calls return nothing.
            channel->stop();
            throw;
        }
    }
    co_return std::nullopt;
}

} // namespace quorb
