#pragma once

#include "AudioInput.h"

#include <QDateTime>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace quorb::lecture {

// One listening session's microphone. Consumers added before `start()` get every captured block,
// in the order they were added, on the input's thread; each must return quickly. Not restarted:
// the next session makes a new capture.
class AudioCapture {
public:
    using Consumer = std::function<void(const AudioBuffer&)>;
    static constexpr qsizetype blockFrames = 4096;

    // On the default input device when `input` is null.
    explicit AudioCapture(std::unique_ptr<AudioInput> input = nullptr);
    ~AudioCapture();
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // Main thread, before `start()`: a consumer added later is not called in this run.
    void addConsumer(Consumer consumer);
    const std::vector<Consumer>& consumers() const { return m_consumers; }

    // Throws `AudioCaptureError::noInput()` without a usable input (nothing changes then), or
    // the input's own error when it fails to start.
    void start();
    // Stops the input when running and forgets the consumers; safe to repeat.
    void stop();

    bool isRunning() const { return m_running; }
    // Time 0 of the captured audio: when the first block's audio began (its arrival less its
    // length), so that audio times added to it are the moments the audio was heard. A device
    // can take a good part of a second to deliver anything after it was started. Until then,
    // set at creation and again when the input has started.
    QDateTime startedAt() const;
    const AudioInput& input() const { return *m_input; }

private:
    std::unique_ptr<AudioInput> m_input;
    std::vector<Consumer> m_consumers;
    bool m_running = false;
    QDateTime m_startedAt;
    // Milliseconds since the epoch of the first block's start; written on the input's thread.
    std::shared_ptr<std::atomic<qint64>> m_firstAudio;
};

} // namespace quorb::lecture
