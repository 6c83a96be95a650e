/*
 * Records one sound source on a dedicated thread and hands fixed-size blocks to a sink. start()
 * makes a Reader, runs it on the thread and blocks until a promise tells how the opening went.
 * From then on the PulseAudio loop turned in read() fires take(), which gathers the bytes and cuts
 * the blocks. The mutex guards the owner's thread, Reader, lost handler and stopped flag; stop()
 * takes the thread out under it and joins outside it.
 */
#include "DeviceAudioInput.h"

#include "PulseConnection.h"
#include "SoundServerProbe.h"

#include <pulse/error.h>
#include <pulse/stream.h>

#include <atomic>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>

namespace quorb::lecture {

namespace {
using namespace std::chrono_literals;
using Clock = PulseConnection::Clock;

// A duration counted in doubles does not convert by itself to the clock's whole ticks; the cast
// drops any fraction of a tick.
Clock::duration seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

const char* const notStarted = "The microphone could not be started.";
const char* const notOpened = "The microphone could not be opened.";
} // namespace

// On the input's thread: one connection and its record stream, from opening to the end.
class DeviceAudioInput::Reader {
public:
    Reader(SoundSource source, qsizetype framesPerBlock, Sink sink, Lost lost)
        : m_source(std::move(source))
        , m_blockBytes(framesPerBlock * m_source.format.bytesPerFrame())
        , m_sink(std::move(sink))
        , m_lost(std::move(lost)) {}

    ~Reader() { closeStream(); }

    // The whole life of the input: opens, says how that went through `opened` (empty when it
    // did), then reads until stopped or lost.
    void run(std::promise<std::string> opened) {
        const std::string failure = open();
        const bool ok = failure.empty();
        // start() blocks on this value, so it is set before read(), which lasts as long as the
        // recording.
        opened.set_value(failure);
        if (ok)
            read();
        // The stream belongs to the connection's context, so it goes before that is disconnected.
        // This also releases a stream left over from a failed opening.
        closeStream();
        m_connection.disconnect();
    }

    // Any thread.
    void requestStop() {
        // Set before the wake-up: a loop woken first could still see false and go back to waiting.
        m_stopping = true;
        m_connection.wakeUp();
    }

private:
    std::string open() {
        // One deadline covers both waits below: when the connection takes 4 of the 10 seconds, the
        // stream has 6 left.
        const Clock::time_point deadline = Clock::now() + seconds(openTimeout);
        if (!m_connection.connect("quorb") ||
            !m_connection.runUntil([this] { return m_stopping || m_connection.isReady(); },
                                   deadline) ||
            m_stopping)
            return notStarted;

        pa_sample_spec spec;
        spec.format = PA_SAMPLE_S16LE;
        spec.rate = uint32_t(m_source.format.sampleRate);
        spec.channels = uint8_t(m_source.format.channelCount);
        pa_channel_map map;
        if (!pa_sample_spec_valid(&spec) ||
            !pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT))
            return notOpened;
        m_stream = pa_stream_new(m_connection.context(), "Lecture", &spec, &map);
        if (!m_stream)
            return notOpened;
        // The callback is dispatched from the connection's loop, so take() and the sink run on the
        // input's thread.
        pa_stream_set_read_callback(
            m_stream, [](pa_stream*, size_t, void* self) { static_cast<Reader*>(self)->take(); },
            this);
        pa_buffer_attr attr;
        // The largest value leaves a field to the server. Only the fragment size is asked for, as
        // one block: 1600 frames of 2 bytes ask for 3200 bytes at a time.
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(-1);
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(m_blockBytes);
        // Never moved to another source when this one goes: a microphone unplugged ends the
        // stream, and the owner chooses what comes next.
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(m_stream, m_source.name.constData(), &attr, flags) < 0)
            return notOpened;
        // Leaving the creating state can mean ready or failed, so the state is looked at again
        // after the wait.
        if (!m_connection.runUntil(
                [this] {
                    return m_stopping || pa_stream_get_state(m_stream) != PA_STREAM_CREATING;
                },
                deadline) ||
            m_stopping || pa_stream_get_state(m_stream) != PA_STREAM_READY)
            return notOpened;
        return {};
    }

    void read() {
        const Clock::time_point opened = Clock::now();
        while (!m_stopping) {
            // The time limit lets the checks below run even when no audio arrives. With a stall
            // limit of 2 s, a stream whose last audio came at 10.0 s is reported at about 12.2 s
            // at the latest.
            m_connection.turn(200ms);
            // A stop during the turn ends the loop here, before it could be reported as a loss.
            if (m_stopping)
                break;
            std::string why;
            if (m_connection.isDead() || pa_stream_get_state(m_stream) != PA_STREAM_READY) {
                const int error = m_connection.context() ? pa_context_errno(m_connection.context())
                                                         : PA_ERR_CONNECTIONTERMINATED;
                why = std::string("the sound server ended the recording (") + pa_strerror(error) +
                      ")";
            } else if (m_lastAudio ? Clock::now() - *m_lastAudio > seconds(stallSeconds)
                                   : Clock::now() - opened > seconds(firstAudioSeconds)) {
                why = "the sound server stopped delivering audio";
            }
            if (!why.empty()) {
                if (m_lost)
                    m_lost(QString::fromStdString(why));
                return;
            }
        }
    }

    // The stream's read callback: everything readable, whole blocks handed on.
    void take() {
        const void* data = nullptr;
        size_t length = 0;
        while (pa_stream_readable_size(m_stream) > 0) {
            // Length 0 means an empty buffer with nothing to drop. A hole has a length but no
            // data, and has to be dropped like audio.
            if (pa_stream_peek(m_stream, &data, &length) < 0 || length == 0)
                break;
            // A hole in the stream is silence.
            if (data)
                m_pending.append(static_cast<const char*>(data), qsizetype(length));
            else
                m_pending.append(QByteArray(qsizetype(length), '\0'));
            pa_stream_drop(m_stream);
            m_lastAudio = Clock::now();
        }
        // With blocks of 3200 bytes, 7000 pending bytes give two blocks and leave 600 for the next
        // call. The used bytes are removed once, after the loop, so the rest is not moved for
        // every block.
        qsizetype offset = 0;
        while (m_pending.size() - offset >= m_blockBytes && !m_stopping) {
            m_sink(AudioBuffer{m_source.format, m_pending.mid(offset, m_blockBytes)});
            offset += m_blockBytes;
        }
        m_pending.remove(0, offset);
    }

    void closeStream() {
        if (!m_stream)
            return;
        // Cleared first, so that disconnecting cannot call back into this Reader.
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
            pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }

    const SoundSource m_source;
    const qsizetype m_blockBytes;
    const Sink m_sink;
    const Lost m_lost;
    // Atomic because requestStop() sets it on another thread while the input's thread polls it.
    std::atomic<bool> m_stopping = false;
    PulseConnection m_connection;
    pa_stream* m_stream = nullptr;
    // Bytes received that do not fill a block yet.
    QByteArray m_pending;
    // Empty until the first audio or hole arrives; until then read() applies the longer
    // first-audio limit.
    std::optional<Clock::time_point> m_lastAudio;
};

DeviceAudioInput::DeviceAudioInput()
    : DeviceAudioInput(SoundSources::shared().known().value_or(SoundInputs()).preferred) {}

DeviceAudioInput::DeviceAudioInput(std::optional<SoundSource> source)
    : m_source(std::move(source)) {
    // A source without a valid format counts as none: format() then gives the default one and
    // start() returns without opening.
    if (m_source && !m_source->format.isValid())
        m_source.reset();
}

DeviceAudioInput::~DeviceAudioInput() {
    stop();
}

AudioFormat DeviceAudioInput::format() const {
    return m_source ? m_source->format : AudioFormat{};
}

void DeviceAudioInput::setOnLost(Lost lost) {
    std::lock_guard lock(m_mutex);
    // The Reader gets its copy in start(), so a handler set later does not reach a recording
    // already running.
    m_onLost = std::move(lost);
}

void DeviceAudioInput::start(qsizetype framesPerBlock, Sink sink) {
    std::unique_lock lock(m_mutex);
    // A stop from another thread may come first: nothing is opened then.
    if (m_thread.joinable() || m_stopped || !m_source || framesPerBlock <= 0)
        return;
    // Shared with the thread's lambda, which keeps the Reader alive after m_reader is reset.
    auto reader = std::make_shared<Reader>(*m_source, framesPerBlock, std::move(sink), m_onLost);
    std::promise<std::string> opened;
    std::future<std::string> result = opened.get_future();
    // Kept here before it opens, and the opening waited for without the lock, so that a stop
    // meanwhile ends the opening at once.
    m_reader = reader;
    m_thread = std::thread(
        [reader, opened = std::move(opened)]() mutable { reader->run(std::move(opened)); });
    lock.unlock();
    const std::string failure = result.get();
    if (failure.empty())
        return;
    lock.lock();
    // Ended here, unless a stop has taken it meanwhile (it ends it then).
    if (m_reader == reader) {
        // Moved out under the lock, so a later stop() finds nothing to join and the thread is
        // joined only once.
        std::thread thread = std::move(m_thread);
        m_reader.reset();
        lock.unlock();
        thread.join();
    }
    throw std::runtime_error(failure);
}

void DeviceAudioInput::stop() {
    std::unique_lock lock(m_mutex);
    // Set even when nothing runs, which makes a later start() return without opening.
    m_stopped = true;
    if (!m_thread.joinable())
        return;
    m_reader->requestStop();
    std::thread thread = std::move(m_thread);
    m_reader.reset();
    lock.unlock();
    thread.join();
}

bool DeviceAudioInput::answers(double timeout) const {
    return soundServerAnswers(timeout);
}

} // namespace quorb::lecture
