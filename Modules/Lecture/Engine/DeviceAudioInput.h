#pragma once

#include "AudioInput.h"
#include "SoundSources.h"

#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace quorb::lecture {

// A microphone of the sound server, recorded on a connection of its own (so that each opening
// finds the server as it is now, a restarted one too), read on a thread of its own and cut into
// blocks of a fixed size, in the source's own rate and channels. A stream that fails, or that
// delivers nothing for `stallSeconds` (`firstAudioSeconds` before its first audio), is reported
// lost. Opened once: a stop, also one from another thread while it opens (which it ends at once)
// or before it, is for good.
class DeviceAudioInput : public AudioInput {
public:
    // How long an opening waits for the server at most.
    static constexpr double openTimeout = 10;
    // A running microphone delivers every fraction of a second; nothing for this long is a
    // stall. Its first audio may take longer: a device waking up, a server changing latency.
    static constexpr double stallSeconds = 2;
    static constexpr double firstAudioSeconds = 6;

    // The microphone the sound server offers, as last known: made on the interface thread, it
    // never waits for the server (before its first answer there is none).
    DeviceAudioInput();
    // That source; none is no usable input.
    explicit DeviceAudioInput(std::optional<SoundSource> source);
    ~DeviceAudioInput() override;

    AudioFormat format() const override;
    void start(qsizetype framesPerBlock, Sink sink) override;
    void stop() override;
    void setOnLost(Lost lost) override;
    bool answers(double timeout) const override;

private:
    class Reader;

    std::optional<SoundSource> m_source;
    Lost m_onLost;
    std::mutex m_mutex;
    std::shared_ptr<Reader> m_reader;
    std::thread m_thread;
    bool m_stopped = false;
};

} // namespace quorb::lecture
