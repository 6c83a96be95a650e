#pragma once

#include "AudioInput.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quorb::lecture {

// A recording played as if it were a microphone: its blocks arrive on a thread of their own,
// at the recording's pace or as fast as the consumers take them, and then the input falls
// silent. For tests and benchmarks.
class FileAudioInput : public AudioInput {
public:
    enum class Pace { realTime, asFastAsPossible };

    explicit FileAudioInput(AudioBuffer recording, Pace pace = Pace::asFastAsPossible);
    // Throws std::runtime_error for a file that cannot be read as WAVE.
    static std::unique_ptr<FileAudioInput> open(const QString& path,
                                                Pace pace = Pace::asFastAsPossible);
    ~FileAudioInput() override;

    AudioFormat format() const override { return m_recording.format; }
    void start(qsizetype framesPerBlock, Sink sink) override;
    void stop() override;

    // True once every block has been delivered.
    bool isDone() const { return m_done; }
    // Blocks until every block has been delivered or the input is stopped.
    void waitUntilDone();

private:
    AudioBuffer m_recording;
    Pace m_pace;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::atomic<bool> m_done = false;
};

} // namespace quorb::lecture
