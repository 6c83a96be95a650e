#pragma once

#include "AudioBuffer.h"

#include <QString>

#include <functional>

namespace quorb::lecture {

// Where captured audio comes from: the microphone, or a recording in tests and benchmarks.
class AudioInput {
public:
    using Sink = std::function<void(const AudioBuffer&)>;
    using Lost = std::function<void(const QString& why)>;

    virtual ~AudioInput() = default;

    // The format blocks arrive in; not valid when there is no usable input.
    virtual AudioFormat format() const = 0;
    // Starts delivering blocks of `framesPerBlock` frames to `sink`, on a thread of the input's
    // own. Throws when the input cannot start.
    virtual void start(qsizetype framesPerBlock, Sink sink) = 0;
    // Stops delivering; once it returns, `sink` is not called again. Harmless when not started.
    // May come from another thread while `start()` still opens the input, which it then ends as
    // soon as it can.
    virtual void stop() = 0;
    // Set before `start()`. A running input that stops delivering for good (its sound server
    // went away, or stalled) calls it once, on any thread, and delivers nothing more. An input
    // that simply has nothing more to give (a recording played to its end) never calls it.
    virtual void setOnLost(Lost lost) { (void)lost; }
    // Whether what stands behind the input (the sound server) answers now, found out within
    // about `timeout` seconds without touching the input itself. Any thread.
    virtual bool answers(double timeout) const {
        (void)timeout;
        return true;
    }
};

} // namespace quorb::lecture
