#include "AudioCapture.h"
#include "AudioCaptureError.h"
#include "DeviceAudioInput.h"
#include "FileAudioInput.h"

#include <gmock/gmock.h>

#include <mutex>
#include <thread>

using namespace quorb::lecture;

namespace {

// Counts what an input is asked to do, for the cases where nothing may reach it.
class CountingInput : public AudioInput {
public:
    AudioFormat format() const override { return m_format; }
    void start(qsizetype, Sink) override { ++starts; }
    void stop() override { ++stops; }

    AudioFormat m_format{48000, 2, AudioFormat::SampleFormat::float32};
    int starts = 0;
    int stops = 0;
};

// Hands blocks over when the test says, as a device does once it finally delivers.
class LateInput : public AudioInput {
public:
    AudioFormat format() const override { return {48000, 1, AudioFormat::SampleFormat::float32}; }
    void start(qsizetype, Sink s) override { sink = std::move(s); }
    void stop() override {}
    Sink sink;
};

AudioBuffer ramp(qsizetype frames) {
    std::vector<float> samples(static_cast<size_t>(frames));
    for (qsizetype i = 0; i < frames; ++i)
        samples[size_t(i)] = float(i % 1000) / 1000.0f;
    return AudioBuffer::fromFloat(48000, 1, samples);
}

} // namespace

TEST(AudioCapture, ConsumersAddedBeforeStartGetEveryBlockInOrderLateOnesNothing) {
    const qsizetype frames = AudioCapture::blockFrames * 5 + 100;
    auto file = std::make_unique<FileAudioInput>(ramp(frames));
    FileAudioInput* input = file.get();
    AudioCapture capture(std::move(file));

    std::mutex mutex;
    std::vector<std::pair<int, qsizetype>> calls;
    std::thread::id mainThread = std::this_thread::get_id();
    bool offMainThread = true;
    for (int id : {1, 2}) {
        capture.addConsumer([&, id](const AudioBuffer& buffer) {
            std::lock_guard lock(mutex);
            calls.emplace_back(id, buffer.frameLength());
            offMainThread = offMainThread && std::this_thread::get_id() != mainThread;
        });
    }
    const QDateTime created = capture.startedAt();
    capture.start();
    EXPECT_TRUE(capture.isRunning());
    EXPECT_GE(capture.startedAt(), created);
    bool lateCalled = false;
    capture.addConsumer([&](const AudioBuffer&) { lateCalled = true; });
    input->waitUntilDone();
    capture.stop();

    EXPECT_FALSE(lateCalled);
    EXPECT_TRUE(offMainThread);
    ASSERT_EQ(calls.size(), 10u) << "five whole blocks, two consumers each";
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].first, i % 2 == 0 ? 1 : 2);
        EXPECT_EQ(calls[i].second, AudioCapture::blockFrames);
    }
    EXPECT_FALSE(capture.isRunning());
    EXPECT_TRUE(capture.consumers().empty());
}

TEST(AudioCapture, StopIsIdempotentAndTouchesNoInputThatNeverStarted) {
    auto counting = std::make_unique<CountingInput>();
    CountingInput* input = counting.get();
    AudioCapture capture(std::move(counting));
    capture.addConsumer([](const AudioBuffer&) {});
    capture.stop();
    EXPECT_EQ(input->stops, 0);
    EXPECT_TRUE(capture.consumers().empty());

    capture.start();
    capture.stop();
    capture.stop();
    EXPECT_EQ(input->starts, 1);
    EXPECT_EQ(input->stops, 1);
}

TEST(AudioCapture, NoUsableInputFailsWithTheMicrophoneError) {
    // A machine without an input device, and a device that reports no rate or channel.
    std::vector<std::unique_ptr<AudioInput>> inputs;
    inputs.push_back(std::make_unique<DeviceAudioInput>(std::nullopt));
    auto silent = std::make_unique<CountingInput>();
    silent->m_format = {0, 2, AudioFormat::SampleFormat::float32};
    inputs.push_back(std::move(silent));

    for (auto& input : inputs) {
        auto* counting = dynamic_cast<CountingInput*>(input.get());
        AudioCapture capture(std::move(input));
        capture.addConsumer([](const AudioBuffer&) {});
        try {
            capture.start();
            ADD_FAILURE() << "start() succeeded without an input";
        } catch (const AudioCaptureError& error) {
            EXPECT_EQ(error.code(), 1);
            EXPECT_STREQ(error.what(), "No microphone input available.");
        }
        EXPECT_FALSE(capture.isRunning());
        EXPECT_EQ(capture.consumers().size(), 1u) << "nothing changes";
        if (counting) {
            EXPECT_EQ(counting->starts, 0);
        }
    }
}

TEST(AudioCapture, TimeZeroIsWhenTheFirstDeliveredAudioBeganNotWhenTheDeviceWasStarted) {
    auto late = std::make_unique<LateInput>();
    LateInput* input = late.get();
    AudioCapture capture(std::move(late));
    capture.start();
    // The device delivers its first second of audio only now, well after it was started.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    input->sink(ramp(48000));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    const qint64 zero = capture.startedAt().toMSecsSinceEpoch();
    EXPECT_GE(zero, before - 1000);
    EXPECT_LE(zero, after - 1000);
    // Later blocks do not move it.
    input->sink(ramp(4096));
    EXPECT_EQ(capture.startedAt().toMSecsSinceEpoch(), zero);
    capture.stop();
}
