#include "AudioCapture.h"
#include "AudioCaptureError.h"
#include "DeviceAudioInput.h"
#include "FileAudioInput.h"

#include "AsyncTest.h"
#include "Cancellation.h"

#include <QThread>

#include <gmock/gmock.h>

#include <future>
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

// A microphone the test feeds by hand and can lose, as a sound server going away does.
class HandInput : public AudioInput {
public:
    AudioFormat format() const override { return {48000, 1, AudioFormat::SampleFormat::float32}; }
    void start(qsizetype, Sink s) override { sink = std::move(s); }
    void stop() override {}
    void setOnLost(Lost l) override { lost = std::move(l); }
    void lose(const QString& why) {
        std::thread([l = lost, why] { l(why); }).join();
    }
    Sink sink;
    Lost lost;
};

// Opens only when the test lets it, and delivers a block the moment it has.
class GatedInput : public AudioInput {
public:
    AudioFormat format() const override { return {48000, 1, AudioFormat::SampleFormat::float32}; }
    void start(qsizetype, Sink sink) override {
        opened.get_future().wait();
        sink(AudioBuffer::fromFloat(48000, 1, std::vector<float>(4096, 0.5f)));
    }
    void stop() override { ++stops; }
    std::promise<void> opened;
    std::atomic<int> stops = 0;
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
    // Time 0 is when the first block's audio began: its arrival less its length, which may
    // come before the capture was made when the first block is that quick.
    EXPECT_GE(capture.startedAt(),
              created.addMSecs(-(AudioCapture::blockFrames * 1000 / 48000) - 1));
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

// The second input serves the consumers of the first, after as much silence as no input was
// heard, so that audio times stay the moments the audio was heard; each loss reaches the owner
// on its own thread, and only the current input's counts.
TEST(AudioCapture, AReopenedInputGoesOnAfterSilenceForTheGap) {
    std::vector<std::shared_ptr<HandInput>> made;
    AudioCapture capture(AudioCapture::InputFactory([&] {
        made.push_back(std::make_shared<HandInput>());
        return made.back();
    }));
    std::mutex mutex;
    qsizetype silentFrames = 0;
    std::vector<qsizetype> heard;
    capture.addConsumer([&](const AudioBuffer& buffer) {
        const auto samples = buffer.toFloat();
        std::lock_guard lock(mutex);
        if (std::all_of(samples.begin(), samples.end(), [](float x) { return x == 0; }))
            silentFrames += buffer.frameLength();
        else
            heard.push_back(buffer.frameLength());
    });
    QStringList lost;
    capture.setOnLost([&](const QString& why) { lost << why; });
    capture.start();

    const qint64 beforeFirst = QDateTime::currentMSecsSinceEpoch();
    made[0]->sink(ramp(48000));
    const qint64 afterFirst = QDateTime::currentMSecsSinceEpoch();
    made[0]->lose(QStringLiteral("gone"));
    EXPECT_TRUE(lost.isEmpty()) << "reported on the owner's thread, not the input's";
    ASSERT_TRUE(quorb::test::spinUntil([&] { return !lost.isEmpty(); }));
    EXPECT_EQ(lost, QStringList{QStringLiteral("gone")});

    QThread::msleep(300);
    ASSERT_TRUE(quorb::test::runAsync(capture.reopen(5)).ok());
    ASSERT_EQ(made.size(), 2u);
    const qint64 beforeSecond = QDateTime::currentMSecsSinceEpoch();
    made[1]->sink(ramp(4096));
    const qint64 afterSecond = QDateTime::currentMSecsSinceEpoch();
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(heard, (std::vector<qsizetype>{48000, 4096}));
        // The gap: from where the first second ended to where the second block began.
        const double block = 4096.0 * 1000 / 48000;
        const double shortest = double(beforeSecond - afterFirst) - block - 1;
        const double longest = double(afterSecond - beforeFirst) - block + 1;
        EXPECT_GE(double(silentFrames) / 48, shortest);
        EXPECT_LE(double(silentFrames) / 48, longest);
    }
    ASSERT_TRUE(capture.heardUntil());
    EXPECT_GE(capture.heardUntil()->toMSecsSinceEpoch(), beforeSecond - 2);
    EXPECT_LE(capture.heardUntil()->toMSecsSinceEpoch(), afterSecond + 2);

    // A late word from the input let go is not news; the current one's is.
    made[0]->lose(QStringLiteral("late"));
    made[1]->lose(QStringLiteral("again"));
    ASSERT_TRUE(quorb::test::spinUntil([&] { return lost.size() == 2; }));
    EXPECT_EQ(lost.last(), QStringLiteral("again"));
    capture.stop();
    made[1]->lose(QStringLiteral("after the stop"));
    QCoreApplication::processEvents();
    EXPECT_EQ(lost.size(), 2);
}

TEST(AudioCapture, ACaptureOnOneGivenInputCannotReopen) {
    AudioCapture capture(std::make_shared<CountingInput>());
    capture.start();
    const auto reopened = quorb::test::runAsync(capture.reopen(1));
    ASSERT_TRUE(reopened.errorAs<AudioCaptureError>());
    EXPECT_EQ(reopened.errorAs<AudioCaptureError>()->code(), AudioCaptureError::noInputCode);
    capture.stop();
}

// Stopped while its microphone opens (a Stop during a start or a reopening does that): the
// input is told at once, so that a microphone can end its opening; one that opens after all
// hands nothing on and is closed again.
TEST(AudioCapture, AnInputThatOpensAfterTheStopHandsNothingOn) {
    auto gated = std::make_shared<GatedInput>();
    AudioCapture capture(gated);
    std::atomic<int> blocks = 0;
    capture.addConsumer([&](const AudioBuffer&) { ++blocks; });
    auto starting = capture.startAsync(5);
    capture.stop();
    EXPECT_EQ(gated->stops.load(), 1);
    gated->opened.set_value();
    const auto started = quorb::test::runAsync(std::move(starting));
    EXPECT_TRUE(started.errorAs<quorb::Cancelled>());
    EXPECT_EQ(blocks.load(), 0);
    EXPECT_EQ(gated->stops.load(), 2);
    EXPECT_FALSE(capture.isRunning());
}
