/*
 * Plays a recording to a sink from a worker thread. start() launches the worker, and stop(), which
 * the destructor also calls, ends and joins it. One mutex guards the thread handle and the stop
 * flag, and one condition variable wakes both the paced worker and waitUntilDone().
 */
#include "FileAudioInput.h"

#include "WavFile.h"

#include <chrono>

namespace quorb::lecture {

FileAudioInput::FileAudioInput(AudioBuffer recording, Pace pace)
    : m_recording(std::move(recording))
    , m_pace(pace) {}

std::unique_ptr<FileAudioInput> FileAudioInput::open(const QString& path, Pace pace) {
    return std::make_unique<FileAudioInput>(WavFile::read(path), pace);
}

FileAudioInput::~FileAudioInput() {
    stop();
}

void FileAudioInput::start(qsizetype framesPerBlock, Sink sink) {
    // A stop may come from another thread while this runs.
    std::lock_guard guard(m_mutex);
    // A recording played to its end still holds its thread, so another start() is ignored until
    // stop() has joined it.
    if (m_thread.joinable() || !m_recording.format.isValid() || framesPerBlock <= 0)
        return;
    m_stopping = false;
    m_done = false;
    m_thread = std::thread([this, framesPerBlock, sink = std::move(sink)] {
        using clock = std::chrono::steady_clock;
        const auto begin = clock::now();
        const qsizetype total = m_recording.frameLength();
        // Whole blocks only: 10000 frames in blocks of 4096 give two blocks, and the last 1808
        // frames are not delivered.
        for (qsizetype first = 0; first + framesPerBlock <= total; first += framesPerBlock) {
            if (m_pace == Pace::realTime) {
                // A block is handed over once the audio it holds would have been heard.
                const auto due =
                    begin +
                    std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(
                        double(first + framesPerBlock) / m_recording.format.sampleRate));
                std::unique_lock lock(m_mutex);
                if (m_wake.wait_until(lock, due, [this] { return m_stopping; }))
                    return;
            } else {
                std::lock_guard lock(m_mutex);
                if (m_stopping)
                    return;
            }
            // Called without the mutex, so stop() can raise its flag during a slow sink and then
            // wait in join().
            sink(m_recording.slice(first, framesPerBlock));
        }
        std::lock_guard lock(m_mutex);
        m_done = true;
        m_wake.notify_all();
    });
}

void FileAudioInput::waitUntilDone() {
    std::unique_lock lock(m_mutex);
    // The last condition lets a caller through when no thread was ever started.
    m_wake.wait(lock, [this] { return m_done || m_stopping || !m_thread.joinable(); });
}

void FileAudioInput::stop() {
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Taken out under the lock but joined outside it: the worker needs the mutex to see the
        // flag, so joining while holding it would deadlock.
        thread = std::move(m_thread);
    }
    m_wake.notify_all();
    if (thread.joinable())
        thread.join();
}

} // namespace quorb::lecture
