/*
 * Runs the on-device diarizer against a scripted runtime and checks the spans, times and
 * voiceprints it reports. A typical test fills the shared Script with the model's answers by call
 * number, prepares the diarizer, feeds it audio, finishes, and reads the updates collected by the
 * callback. The fakes record chunk sizes, clips, loads and resets in the same Script. Work goes on
 * behind append(), so both the Script and the collected updates have a mutex, and finish() is the
 * point after which results are complete. Audio has 16000 samples a second and a model frame lasts
 * 0.01 s, so one fed second matches 100 frames.
 */
#include "AsyncTest.h"
#include "DiagnosticLog.h"
#include "OnDeviceDiarizer.h"
#include "TestHome.h"

#include <QFile>

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace quorb;
using namespace quorb::lecture;
using quorb::test::runAsync;

namespace {

// A runtime whose answers the test scripts: the update each process() call returns (by call
// number, from 1), what finalizing returns, and which loads fail.
struct Script {
    // Guards what the streaming and embedding fakes touch while work is under way. Tests fill the
    // script before that work starts and read the results after finish(), mostly without taking
    // the lock.
    std::mutex mutex;
    // A call without an entry returns no update at all, which differs from an entry whose lists
    // are empty.
    std::map<int, TimelineUpdate> updates;
    std::optional<TimelineUpdate> closing;
    std::set<int> failingProcessCalls;
    bool finalizeFails = false;
    // The number of loads, counted from the first, that throw. With 1, the first load fails and
    // the second succeeds. The runtime reads this without the lock, so it must be set before
    // prepare().
    int failingModelLoads = 0;
    bool embeddingModelsFail = false;
    std::chrono::milliseconds loadTime{0};
    // The process() call (from 1) that waits, once entered, until `released`.
    int heldCall = 0;
    // Handshake with the held call: the fake sets `held` when it is inside process(), and the test
    // sets `released` to let it go on.
    bool held = false;
    bool released = false;
    // Serves both directions of the handshake, each side waiting on its own flag.
    std::condition_variable wake;

    // Atomic because the runtime counts loads without taking the mutex.
    std::atomic<int> modelLoads{0};
    // Its length is also the call number used to look up answers. It is not cleared by reset(), so
    // numbering goes on into the next session.
    std::vector<std::size_t> chunkSizes;
    int resets = 0;
    std::vector<std::vector<float>> clips;
};

class FakeStreamingDiarizer : public StreamingDiarizer {
public:
    explicit FakeStreamingDiarizer(std::shared_ptr<Script> script)
        : m_script(std::move(script)) {}
    void initialize(std::shared_ptr<StreamingDiarizationModel>) override {}
    std::optional<TimelineUpdate> process(const std::vector<float>& samples, int rate) override {
        EXPECT_EQ(rate, 16000);
        std::unique_lock lock(m_script->mutex);
        // Recorded before anything can throw, so a failing call still uses up its number and the
        // next chunk is call 2, not call 1 again.
        m_script->chunkSizes.push_back(samples.size());
        const int call = int(m_script->chunkSizes.size());
        if (call == m_script->heldCall) {
            m_script->held = true;
            m_script->wake.notify_all();
            // Waiting gives up the mutex, so the test can lock it and set `released` while this
            // call is stuck.
            m_script->wake.wait(lock, [this] { return m_script->released; });
        }
        if (m_script->failingProcessCalls.count(call))
            throw std::runtime_error("model broke");
        const auto found = m_script->updates.find(call);
        if (found == m_script->updates.end())
            return std::nullopt;
        return found->second;
    }
    std::optional<TimelineUpdate> finalizeSession() override {
        std::lock_guard lock(m_script->mutex);
        if (m_script->finalizeFails)
            throw std::runtime_error("finalize broke");
        // The closing answer is not used up: each later session gets the same one, with the same
        // segment identifiers.
        return m_script->closing;
    }
    void reset() override {
        std::lock_guard lock(m_script->mutex);
        m_script->resets += 1;
    }

private:
    std::shared_ptr<Script> m_script;
};

class FakeExtractor : public SpeakerEmbeddingExtractor {
public:
    explicit FakeExtractor(std::shared_ptr<Script> script)
        : m_script(std::move(script)) {}
    std::vector<float> extract(const std::vector<float>& clip) override {
        std::lock_guard lock(m_script->mutex);
        m_script->clips.push_back(clip);
        // A made-up voiceprint that says where it came from: the clip's length, then its first
        // sample, which gives the clip's place in the session. The clip must not be empty.
        return {float(clip.size()), clip.front()};
    }

private:
    std::shared_ptr<Script> m_script;
};

class FakeRuntime : public DiarizationRuntime {
public:
    explicit FakeRuntime(std::shared_ptr<Script> script)
        : m_script(std::move(script)) {}
    std::unique_ptr<StreamingDiarizer> createStreamingDiarizer() override {
        return std::make_unique<FakeStreamingDiarizer>(m_script);
    }
    std::shared_ptr<StreamingDiarizationModel> obtainStreamingModel() override {
        // Stretches the load so that a second prepare() can arrive while the first is still
        // running.
        std::this_thread::sleep_for(m_script->loadTime);
        const int load = ++m_script->modelLoads;
        if (load <= m_script->failingModelLoads)
            throw std::runtime_error("no model here");
        return std::make_shared<StreamingDiarizationModel>();
    }
    std::shared_ptr<SpeakerEmbeddingModels> obtainEmbeddingModels() override {
        if (m_script->embeddingModelsFail)
            throw std::runtime_error("no voiceprints here");
        return std::make_shared<SpeakerEmbeddingModels>();
    }
    std::unique_ptr<SpeakerEmbeddingExtractor>
    createEmbeddingExtractor(std::shared_ptr<SpeakerEmbeddingModels>) override {
        return std::make_unique<FakeExtractor>(m_script);
    }

private:
    std::shared_ptr<Script> m_script;
};

// Frames are counted on the model's own timeline: 10 to 110 means 0.1 s to 1.1 s. The activity is
// what the span later reports as its quality.
RuntimeSegment segment(QUuid id, int speaker, int startFrame, int endFrame, float activity = 0.5f) {
    return {id, speaker, startFrame, endFrame, 0.01f, activity};
}

// Samples whose values tell where in the session they lie: sample i is i / 1e6.
std::vector<float> stretch(std::int64_t from, std::int64_t count) {
    // Sample 32000, two seconds in, has the value 0.032, so the first sample of a clip shows where
    // it was cut.
    std::vector<float> out(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
        out[std::size_t(i)] = float(double(from + i) / 1e6);
    return out;
}

class OnDeviceDiarizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The cost test expects exactly one line in the log, so no lines from earlier tests may
        // remain.
        test::TestHome::reset();
        // Audio is handed over here far faster than it is heard: none of it waits long enough
        // to be dropped, but in the test made for that.
        diarizer =
            std::make_shared<OnDeviceDiarizer>(std::make_shared<FakeRuntime>(script), queueSeconds);
        // Updates may arrive while the test thread is busy, so the list is written under the lock
        // and read through received(), which copies it.
        diarizer->setOnUpdate([this](const DiarizationUpdate& update) {
            std::lock_guard lock(mutex);
            updates.push_back(update);
        });
    }

    void prepare() { ASSERT_TRUE(runAsync(diarizer->prepare()).ok()); }
    void finish() { ASSERT_TRUE(runAsync(diarizer->finish()).ok()); }

    // Feeds `seconds` whole seconds from `fed` on, one second at a time.
    void feed(int seconds) {
        // Pieces of one second become process() calls of 16000 samples, so after a load the n-th
        // second fed is call n. A test that calls append() itself must move `fed` on by hand.
        for (int i = 0; i < seconds; ++i) {
            diarizer->append(stretch(fed, 16000));
            fed += 16000;
        }
    }

    std::vector<DiarizationUpdate> received() {
        std::lock_guard lock(mutex);
        return updates;
    }

    // The limit on waiting audio, in seconds, given to the diarizer in SetUp.
    double queueSeconds = 1000;
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::shared_ptr<OnDeviceDiarizer> diarizer;
    std::mutex mutex;
    std::vector<DiarizationUpdate> updates;
    std::int64_t fed = 0;
};

// 51200 samples are 3.2 s that the model never hears. Its frames 10 to 110, 0.1 s to 1.1 s by its
// own clock, therefore come out as 3.3 s to 4.3 s of the session.
TEST_F(OnDeviceDiarizerTest, AudioBeforeTheModelIsKeptAndShiftsTheModelsTimeline) {
    const QUuid id = QUuid::createUuid();
    script->updates[1].finalized = {segment(id, 0, 10, 110, 0.75f)};
    script->updates[1].tentative = {segment(QUuid::createUuid(), 1, 110, 150)};
    diarizer->append(stretch(0, 51200)); // 3.2 s while nothing is loaded
    fed = 51200;
    prepare();
    feed(1);
    finish();

    ASSERT_EQ(script->chunkSizes, std::vector<std::size_t>{16000}) << "only audio after the load";
    const auto got = received();
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(got[0].spans.size(), 1u) << "tentative segments are not delivered";
    const DiarizedSpan& span = got[0].spans[0];
    // The expected time is worked out in float first and then widened, the same way as the
    // diarizer's, since 0.01f is not exactly 0.01 and a plain 0.1 would differ in the last digits.
    EXPECT_DOUBLE_EQ(span.start, double(10.0f * 0.01f) + 3.2);
    EXPECT_DOUBLE_EQ(span.end, double(110.0f * 0.01f) + 3.2);
    EXPECT_EQ(span.clusterID, QStringLiteral("0"));
    EXPECT_EQ(span.quality, 0.75);
    EXPECT_EQ(got[0].processedUntil, span.end);
    EXPECT_FALSE(got[0].replaceFrom);
    // The closing update: nothing new, all audio received.
    EXPECT_TRUE(got[1].spans.empty());
    // Comes to 4.2 s: the closing time counts all audio handed over, including the part that came
    // before the load.
    EXPECT_DOUBLE_EQ(got[1].processedUntil, (51200.0 + 16000.0) / 16000.0);
    EXPECT_FALSE(got[1].replaceFrom);
}

TEST_F(OnDeviceDiarizerTest, EachSegmentIsDeliveredOnceAndEmptyOnesNever) {
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    script->updates[1].finalized = {segment(a, 0, 0, 50)};
    // A repeat of the first segment, one of no length (60 to 60) and a new one. Only the new one
    // may get through.
    script->updates[2].finalized = {segment(a, 0, 0, 50), segment(b, 1, 60, 60),
                                    segment(QUuid::createUuid(), 1, 70, 90)};
    script->updates[3].finalized = {segment(a, 0, 0, 50)}; // nothing new: no update
    prepare();
    feed(3);
    finish();

    const auto got = received();
    // One update each for calls 1 and 2 and the closing one. Call 3 brought only a repeat and
    // sends nothing.
    ASSERT_EQ(got.size(), 3u);
    ASSERT_EQ(got[0].spans.size(), 1u);
    ASSERT_EQ(got[1].spans.size(), 1u) << "a repeat and an empty segment are dropped";
    EXPECT_EQ(got[1].spans[0].clusterID, QStringLiteral("1"));
    EXPECT_DOUBLE_EQ(got[1].processedUntil, double(90.0f * 0.01f));
    EXPECT_TRUE(got[2].spans.empty());
}

TEST_F(OnDeviceDiarizerTest, VoiceprintsComeFromTheRingForLongEnoughSpans) {
    // 1.4 s: none; 25 s: its first 10 s; 1.6 s: all of it.
    script->updates[30].finalized = {segment(QUuid::createUuid(), 0, 0, 140),
                                     segment(QUuid::createUuid(), 1, 200, 2700),
                                     segment(QUuid::createUuid(), 0, 2700, 2860)};
    prepare();
    // The answer comes with call 30, when 30 s of audio are there, so even the last segment, which
    // ends at 28.6 s, can be cut from the ring.
    feed(30);
    finish();

    const auto got = received();
    ASSERT_GE(got.size(), 1u);
    ASSERT_EQ(got[0].spans.size(), 3u);
    // The shortest span that gets a voiceprint lies between the 1.4 s refused here and the 1.6 s
    // accepted below.
    EXPECT_FALSE(got[0].spans[0].embedding);
    ASSERT_TRUE(got[0].spans[1].embedding);
    ASSERT_TRUE(got[0].spans[2].embedding);
    ASSERT_EQ(script->clips.size(), 2u);
    EXPECT_EQ(script->clips[0].size(), 160000u) << "at most 10 s";
    // Frame 200 is 2 s, which is sample 32000. The clip of a long span is taken from its
    // beginning, not from its middle or end.
    EXPECT_FLOAT_EQ(script->clips[0].front(), float(32000 / 1e6)) << "from the span's start";
    // The fake puts the clip's length first, so this ties the 10 s clip to the second span and not
    // to the third.
    EXPECT_EQ((*got[0].spans[1].embedding)[0], 160000.0f);
    // 1.6 s make 25600 samples. The 16 samples of leeway, 1 ms, absorb the rounding of frame times
    // held as floats.
    EXPECT_NEAR(double(script->clips[1].size()), 25600.0, 16.0);
}

TEST_F(OnDeviceDiarizerTest, AudioTrimmedOutOfTheRingGivesNoVoiceprint) {
    // After 100 s the ring keeps at most the last 90 s.
    script->updates[100].finalized = {segment(QUuid::createUuid(), 0, 100, 400),
                                      segment(QUuid::createUuid(), 0, 9000, 9300)};
    // With 100 s fed, the ring reaches back to 10 s at the earliest. The first segment, 1 s to 4
    // s, is gone; the second, 90 s to 93 s, is still there. Both last 3 s, so length is not what
    // sets them apart.
    prepare();
    feed(100);
    finish();

    const auto got = received();
    ASSERT_GE(got.size(), 1u);
    ASSERT_EQ(got[0].spans.size(), 2u);
    EXPECT_FALSE(got[0].spans[0].embedding);
    EXPECT_TRUE(got[0].spans[1].embedding);
}

TEST_F(OnDeviceDiarizerTest, FinishProcessesTheRestClosesTheSessionAndStartsOver) {
    const QUuid kept = QUuid::createUuid();
    // The first list holds finalized segments, the second tentative ones. This answer is given
    // when the session is finalized, not by a process() call.
    script->closing = TimelineUpdate{{segment(kept, 2, 100, 150)}, {}};
    prepare();
    feed(1);
    diarizer->append(stretch(fed, 4000)); // a remainder shorter than a second
    fed += 4000;
    finish();

    // The quarter second left over is not lost or padded: finish() sends it to the model as a
    // short chunk.
    EXPECT_EQ(script->chunkSizes, (std::vector<std::size_t>{16000, 4000}));
    EXPECT_EQ(script->resets, 1);
    auto got = received();
    // The segment from finalizing goes out first, then the closing update without spans.
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(got[0].spans.size(), 1u);
    EXPECT_EQ(got[0].spans[0].clusterID, QStringLiteral("2"));
    // 20000 samples are 1.25 s, so the remainder counts on the clock too.
    EXPECT_DOUBLE_EQ(got[1].processedUntil, 20000.0 / 16000.0);

    // The next session: offsets, counts and the segments already seen start over.
    feed(1);
    finish();
    got = received();
    ASSERT_EQ(got.size(), 4u);
    ASSERT_EQ(got[2].spans.size(), 1u) << "the same identifier again in a new session";
    // Frame 100 is 1 s with nothing added: the 1.25 s of the session before must not shift this
    // one.
    EXPECT_DOUBLE_EQ(got[2].spans[0].start, double(100.0f * 0.01f));
    EXPECT_DOUBLE_EQ(got[3].processedUntil, 1.0);
}

TEST_F(OnDeviceDiarizerTest, FailuresOfTheModelLoseOnlyTheirOwnWork) {
    // The first chunk breaks and so does finalizing. The answer to the second chunk, the closing
    // update and the reset must all still come.
    script->failingProcessCalls = {1};
    script->updates[2].finalized = {segment(QUuid::createUuid(), 0, 0, 100)};
    script->finalizeFails = true;
    prepare();
    feed(2);
    finish();

    const auto got = received();
    ASSERT_EQ(got.size(), 2u) << "the second chunk's span and the closing update";
    EXPECT_EQ(got[0].spans.size(), 1u);
    EXPECT_TRUE(got[1].spans.empty());
    EXPECT_EQ(script->resets, 1);
}

TEST_F(OnDeviceDiarizerTest, FinishBeforeAnyLoadSendsNothing) {
    feed(2);
    finish();
    EXPECT_TRUE(received().empty());
    // With no model loaded the audio has nowhere to go, so finishing discards it without a
    // process() call. The first chunk after the load is therefore still call 1.
    EXPECT_TRUE(script->chunkSizes.empty());

    // The session clock started over: after a load, the model's timeline starts at 0.
    script->updates[1].finalized = {segment(QUuid::createUuid(), 0, 0, 100)};
    prepare();
    feed(1);
    finish();
    const auto got = received();
    ASSERT_EQ(got.size(), 2u);
    // A clock that kept running would give 2.0 here, for the two seconds fed before the load.
    EXPECT_DOUBLE_EQ(got[0].spans[0].start, 0.0);
    EXPECT_DOUBLE_EQ(got[1].processedUntil, 1.0);
}

TEST_F(OnDeviceDiarizerTest, ConcurrentPreparesShareOneLoad) {
    // Long enough for the second prepare() to find the first load still running.
    script->loadTime = std::chrono::milliseconds(200);
    auto both = [this]() -> QCoro::Task<void> {
        // QCoro tasks start when called, so both prepares are under way before either is awaited.
        auto first = diarizer->prepare();
        auto second = diarizer->prepare();
        co_await std::move(first);
        co_await std::move(second);
        // This one comes after the load has ended and must find the model ready instead of loading
        // it again.
        co_await diarizer->prepare();
    };
    // The coroutine reads `this` through the lambda object, so `both` has to live until runAsync()
    // returns.
    ASSERT_TRUE(runAsync(both()).ok());
    EXPECT_EQ(script->modelLoads.load(), 1);
}

TEST_F(OnDeviceDiarizerTest, AFailedLoadIsReportedAndTheNextPrepareLoadsAgain) {
    script->failingModelLoads = 1;
    const auto failed = runAsync(diarizer->prepare());
    // Finished but not ok: the failure has to reach the caller as the runtime's own exception, not
    // leave prepare() hanging.
    ASSERT_TRUE(failed.finished);
    const auto error = failed.errorAs<std::runtime_error>();
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->what(), "no model here");

    prepare();
    // One failed load and one good one: the failure was not remembered as the final result.
    EXPECT_EQ(script->modelLoads.load(), 2);
}

TEST_F(OnDeviceDiarizerTest, WithoutVoiceprintModelsSpansComeWithoutVoiceprints) {
    script->embeddingModelsFail = true;
    // 2.5 s is long enough for a voiceprint, so its absence can only come from the missing models.
    script->updates[3].finalized = {segment(QUuid::createUuid(), 0, 0, 250)};
    prepare();
    feed(3);
    finish();
    const auto got = received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_FALSE(got[0].spans[0].embedding);
    EXPECT_TRUE(script->clips.empty());
}

TEST(OnDeviceDiarizerCost, LineText) {
    // 0.9 s of work for 61.4 s of audio is 1.47%, shown as 1.5%, and 0.6 s shared by 5 voiceprints
    // is 120 ms each.
    EXPECT_EQ(OnDeviceDiarizer::costLine(61.4, 0.9, 5, 0.6),
              QStringLiteral("diarizer: 61 s audio, live model 0.90 s (1.5% of real time), "
                             "5 voiceprints 0.60 s (120 ms each)"));
    // With no voiceprints the time for each is given as 0 ms, so the line stays valid where a
    // plain average would divide by zero.
    EXPECT_EQ(OnDeviceDiarizer::costLine(60, 0.3, 0, 0),
              QStringLiteral("diarizer: 60 s audio, live model 0.30 s (0.5% of real time), "
                             "0 voiceprints 0.00 s (0 ms each)"));
}

TEST_F(OnDeviceDiarizerTest, ACostLineFollowsEachMinuteOfModelAudio) {
    prepare();
    // 59 s stop just short of a minute. The 30 s after the finish bring the total to 89 s, so the
    // mark at 60 s is passed once and the next one is not reached.
    feed(59);
    finish(); // the counters carry over into the next session
    feed(30);
    finish();

    QFile log(DiagnosticLog::folder() + QStringLiteral("/latency.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1);
    // The times of the live model vary from run to run, so only their form is checked. The pattern
    // must match the whole line, hence the leading wildcard for what stands before the text.
    EXPECT_THAT(lines[0].toStdString(),
                ::testing::MatchesRegex(".* diarizer: 60 s audio, live model [0-9.]+ s "
                                        "\\([0-9.]+% of real time\\), 0 voiceprints 0.00 s "
                                        "\\(0 ms each\\)"));
}

// A worker held far behind the audio: at most the queue's bound of audio waits, the oldest goes
// (said in the diagnostic log), and the spans keep the session's clock across the gap.
TEST_F(OnDeviceDiarizerTest, AWorkerFarBehindDropsTheOldestAudioAndKeepsTheClock) {
    // Replaces the diarizer from SetUp, whose queue holds 1000 s, by one with the default bound.
    // The new one needs its own callback.
    diarizer = std::make_shared<OnDeviceDiarizer>(std::make_shared<FakeRuntime>(script));
    diarizer->setOnUpdate([this](const DiarizationUpdate& update) {
        std::lock_guard lock(mutex);
        updates.push_back(update);
    });
    // Holds the worker inside its first chunk, so that what is fed meanwhile has to wait in the
    // queue.
    script->heldCall = 1;
    // Model time: 0-1 s is the session's first second, 1-2 s its 31st (after the drop).
    script->updates[2].finalized = {segment(QUuid::createUuid(), 0, 50, 150),
                                    segment(QUuid::createUuid(), 1, 120, 180)};
    prepare();
    feed(1);
    bool held = false;
    {
        std::unique_lock lock(script->mutex);
        // The time limit makes a worker that never starts fail the test instead of hanging it.
        held =
            script->wake.wait_for(lock, std::chrono::seconds(20), [this] { return script->held; });
    }
    // Piles up 59 s behind the held second, far more than the queue may keep.
    feed(59);
    {
        std::lock_guard lock(script->mutex);
        script->released = true;
    }
    script->wake.notify_all();
    // Checked only after the release, since leaving the test earlier would strand the worker in
    // its wait.
    ASSERT_TRUE(held);
    finish();

    std::size_t processed = 0;
    // Only the sum is compared, so the test does not depend on how the backlog is split into
    // chunks.
    for (std::size_t size : script->chunkSizes)
        processed += size;
    // The held second and the queue's bound: of the 59 s behind it 29 s were dropped, which leaves
    // 30 s.
    EXPECT_EQ(processed, std::size_t(16000 * (1 + OnDeviceDiarizer::defaultMaxQueuedSeconds)));
    const auto got = received();
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(got[0].spans.size(), 2u);
    EXPECT_DOUBLE_EQ(got[0].spans[0].start, double(50.0f * 0.01f)) << "heard before the drop";
    // This segment spans the gap. Its start, 0.5 s, was heard before the drop and stays, while its
    // end, 1.5 s by the model's clock, moves by the 29 s dropped to 30.5 s.
    EXPECT_DOUBLE_EQ(got[0].spans[0].end, double(150.0f * 0.01f) + 29);
    // Both ends lie after the gap, so both move: 1.2 s becomes 30.2 s and 1.8 s becomes 30.8 s.
    EXPECT_DOUBLE_EQ(got[0].spans[1].start, double(120.0f * 0.01f) + 29);
    EXPECT_DOUBLE_EQ(got[0].spans[1].end, double(180.0f * 0.01f) + 29);
    EXPECT_DOUBLE_EQ(got[1].processedUntil, 60.0) << "all audio handed over";

    QFile log(DiagnosticLog::folder() + QStringLiteral("/latency.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The figure in the log is the amount dropped, the same 29 s by which the spans were moved.
    EXPECT_TRUE(log.readAll().contains("diarizer: fell behind, dropped the oldest audio (29.0 s"));
}

} // namespace
