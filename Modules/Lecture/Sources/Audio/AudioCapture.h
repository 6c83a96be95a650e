#pragma once

#include "AudioInput.h"

#include <QDateTime>
#include <QString>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorb::lecture {

// One listening session's microphone. Consumers added before `start()` get every captured block,
// in the order they were added, on the input's thread; each must return quickly. Not restarted:
// the next session makes a new capture. An input lost while running (its sound server went away
// or stalled) is reported to the owner, who may `reopen()` it.
class AudioCapture {
public:
    using Consumer = std::function<void(const AudioBuffer&)>;
    using InputFactory = std::function<std::shared_ptr<AudioInput>()>;
    static constexpr qsizetype blockFrames = 4096;
    // How long `startAsync()` waits for the input to open.
    static constexpr double startTimeout = 10;
    // A break shorter than this between two inputs is the devices' own jitter, not a gap.
    static constexpr double shortestGap = 0.1;
    // The most silence a gap gets: past it (a computer asleep meanwhile) the consumers' clocks
    // fall behind rather than decode an hour of nothing.
    static constexpr double longestFill = 60;

    // On the default input device when `input` is null (a reopening then takes the default
    // device again); on `input` alone otherwise.
    explicit AudioCapture(std::shared_ptr<AudioInput> input = nullptr);
    // Each opening, the first and every reopening, on a new input from `makeInput`.
    explicit AudioCapture(InputFactory makeInput);
    ~AudioCapture();
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // Main thread, before `start()`: a consumer added later is not called in this run.
    void addConsumer(Consumer consumer);
    const std::vector<Consumer>& consumers() const { return m_consumers; }
    // Called on the thread that made the capture, once for each input that is lost while it
    // runs, with the input's reason. Not called for an input already stopped or replaced.
    void setOnLost(std::function<void(const QString& why)> lost);

    // Throws `AudioCaptureError::noInput()` without a usable input (nothing changes then), or
    // the input's own error when it fails to start.
    void start();
    // The same, but the input opens on a thread of its own, so that a sound server that does
    // not answer cannot hold up the caller's thread. Past `timeout` seconds it throws
    // `AudioCaptureError::timedOut()`; an input that opens later is stopped there and then.
    // A capture stopped (or gone) while it waits throws `Cancelled`, and its input, should it
    // open, hands nothing on and is stopped.
    QCoro::Task<void> startAsync(double timeout = startTimeout);
    // Once started: lets the current input go and opens a new one, as `startAsync()` does, for
    // the same consumers. The audio missing between the last block heard and the new input's
    // first reaches the consumers as silence, so that audio times stay the moments the audio
    // was heard. Throws as `startAsync()` does, and `noInput()` when the capture cannot make
    // another input; it may be tried again.
    QCoro::Task<void> reopen(double timeout = startTimeout);
    // Stops the input when running, or ends its opening, and forgets the consumers; safe to
    // repeat.
    void stop();

    bool isRunning() const { return m_running; }
    // Time 0 of the captured audio: when the first block's audio began (its arrival less its
    // length), so that audio times added to it are the moments the audio was heard. A device
    // can take a good part of a second to deliver anything after it was started. Until then,
    // set at creation and again when the input has started.
    QDateTime startedAt() const;
    // Where the audio handed to the consumers so far ends (silence for gaps included); none
    // before the first block.
    std::optional<QDateTime> heardUntil() const;
    // Seconds since the current input last delivered audio; none before its first block.
    std::optional<double> silentFor() const;
    const AudioInput& input() const { return *m_input; }

private:
    struct Timeline;
    class LostRelay;

    // Calls the consumers with each block while `deliver` holds, keeping `timeline`; the first
    // block of a reopened input is preceded by the silence that fills the gap.
    static AudioInput::Sink sink(std::shared_ptr<const std::vector<Consumer>> consumers,
                                 std::shared_ptr<std::atomic<bool>> deliver,
                                 std::shared_ptr<Timeline> timeline, bool fillGap);
    QCoro::Task<void> open(double timeout, bool fillGap);
    // Hands the input's loss to the owner's thread, unless another input took its place.
    void watchLoss();

    InputFactory m_makeInput;
    std::shared_ptr<AudioInput> m_input;
    std::vector<Consumer> m_consumers;
    // The consumers as the first start found them; every input of this run serves them.
    std::shared_ptr<const std::vector<Consumer>> m_runConsumers;
    bool m_running = false;
    // An input opens on a thread of its own.
    bool m_opening = false;
    QDateTime m_startedAt;
    std::shared_ptr<Timeline> m_timeline;
    // Whether the latest input's blocks reach the consumers: no more once the capture stopped,
    // also for an input still opening then.
    std::shared_ptr<std::atomic<bool>> m_deliver;
    std::shared_ptr<LostRelay> m_lost;
};

} // namespace quorb::lecture
