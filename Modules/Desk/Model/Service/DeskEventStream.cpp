/*
 * Passes event batches from a writer to a reader through a channel both share. The writer queues a
 * batch or marks the end, then emits changed; next waits for that signal and looks at the channel
 * again. Stopping discards what is queued, while finishing or failing lets the reader drain it
 * first.
 */
#include "DeskEventStream.h"

#include "AwaitSignal.h"

namespace quorb::desk {

void DeskEventChannel::stop() {
    if (stopped)
        return;
    stopped = true;
    batches.clear();
    // The stopped flag is already set and the hook moved out, so a hook that calls stop again
    // returns at once.
    if (auto hook = std::move(onStop)) {
        onStop = nullptr;
        hook();
    }
    Q_EMIT changed();
}

void DeskEventWriter::push(DeskEvents batch) const {
    if (!m_channel || m_channel->stopped || m_channel->finished)
        return;
    m_channel->batches.push_back(std::move(batch));
    Q_EMIT m_channel->changed();
}

void DeskEventWriter::finish() const {
    if (!m_channel || m_channel->stopped || m_channel->finished)
        return;
    m_channel->finished = true;
    Q_EMIT m_channel->changed();
}

void DeskEventWriter::fail(std::exception_ptr error) const {
    if (!m_channel || m_channel->stopped || m_channel->finished)
        return;
    m_channel->error = std::move(error);
    m_channel->finished = true;
    Q_EMIT m_channel->changed();
}

bool DeskEventWriter::isStopped() const {
    return !m_channel || m_channel->stopped;
}

void DeskEventWriter::onStop(std::function<void()> onStop) const {
    if (!m_channel)
        return;
    // The stop has already passed and will not call a late hook, so it runs here.
    if (m_channel->stopped) {
        onStop();
        return;
    }
    m_channel->onStop = std::move(onStop);
}

std::pair<DeskEventStream, DeskEventWriter> DeskEventStream::create() {
    auto channel = std::make_shared<DeskEventChannel>();
    return {DeskEventStream(channel), DeskEventWriter(channel)};
}

DeskEventStream& DeskEventStream::operator=(DeskEventStream&& other) noexcept {
    if (this != &other) {
        // Without this the old channel's writer would go on queuing batches for no reader.
        stop();
        m_channel = std::move(other.m_channel);
    }
    return *this;
}

DeskEventStream::~DeskEventStream() {
    stop();
}

void DeskEventStream::stop() {
    if (m_channel)
        m_channel->stop();
}

QCoro::Task<std::optional<DeskEvents>> DeskEventStream::next(CancelToken cancel) {
    // Keep the channel alive across waits even if this handle is moved from meanwhile.
    const auto channel = m_channel;
    while (channel && !channel->stopped) {
        // Batches go before the end or error: with two queued and then a failure, two calls return
        // batches and the third throws.
        if (!channel->batches.empty()) {
            DeskEvents batch = std::move(channel->batches.front());
            channel->batches.pop_front();
            co_return batch;
        }
        if (channel->finished) {
            if (channel->error)
                std::rethrow_exception(channel->error);
            co_return std::nullopt;
        }
        try {
            co_await awaitSignal(channel.get(), &DeskEventChannel::changed, cancel);
        } catch (const Cancelled&) {
            // Cancelling one wait ends the whole stream, so later calls return no value.
            channel->stop();
            throw;
        }
    }
    co_return std::nullopt;
}

} // namespace quorb::desk
