/*
 * Runs the speech transcriber from an audio input to the events it streams, partly with the real
 * recognizer on a spoken question and partly with scripted decoders whose text and timing are
 * known exactly. `transcribe` carries most cases: it starts the transcriber, then the capture, and
 * reads events to the end of the stream while a second coroutine waits for the audio to run out
 * and stops both. The cases with a held decoder also share one mutex-guarded state between the
 * decoder, the input's thread and the test, which forces the queue to overflow at a known point.
 * The order throughout is capture stopped first, transcriber second.
 */
#include "AsyncTest.h"
#include "AudioCapture.h"
#include "DiagnosticLog.h"
#include "FileAudioInput.h"
#include "PocketSphinxDecoder.h"
#include "SpeechTranscriber.h"
#include "TembrelError.h"
#include "TestHome.h"
#include "WavFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <gmock/gmock.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>

using namespace quorb;
using namespace quorb::lecture;
using quorb::test::runAsync;

namespace {

// The fixture folder is compiled in through the macro, so the result does not depend on the
// directory the tests are started from.
QString speechFixture(const QString& name) {
    return QDir(QStringLiteral(QUORB_LECTURE_AUDIO_FIXTURES)).filePath(name);
}

// What one run gave, returned by value so that a test can look at it after the stream is gone.
struct Heard {
    std::vector<TranscriptEvent> events;
    std::exception_ptr failureAtEnd;
    bool ended = false;
};

// Starts the transcriber on the capture, starts the capture, lets `during` run once the
// capture has started, then reads the stream to its end (stop() is `during`'s job or the
// stream ends by itself).
QCoro::Task<Heard> transcribe(AudioCapture& capture, SpeechTranscriber& transcriber,
                              std::function<QCoro::Task<void>()> during) {
    Heard run;
    // Awaited before the capture starts, so the transcriber is already listening when the first
    // block arrives; an input that plays as fast as possible would otherwise be partly over by
    // then.
    TranscriptStream stream = co_await transcriber.start();
    capture.start();
    // Not awaited yet: the task runs up to its first suspension and then goes on alongside the
    // reading loop. `during` is a by-value parameter, so the closure, and the captures a coroutine
    // lambda reaches through it, live in this frame until the task is done.
    auto driver = during();
    while (auto event = co_await stream.next())
        run.events.push_back(*event);
    // Read as soon as the stream has ended and before the driver is awaited, so a failure seen
    // here was set before the end was reported.
    run.failureAtEnd = transcriber.failure();
    run.ended = true;
    // Waits for the stopping to finish, since the driver still uses the caller's capture and
    // transcriber, and passes on an exception it threw.
    co_await std::move(driver);
    co_return run;
}

// Takes plain pointers because the capture owns the input; all three objects must outlive the
// task. The wait blocks its thread, so it goes to the thread pool and the event loop stays free to
// deliver events.
QCoro::Task<void> stopWhenPlayed(AudioCapture* capture, FileAudioInput* input,
                                 SpeechTranscriber* transcriber) {
    // The recording has been handed over when the input falls silent.
    co_await QtConcurrent::run([input] { input->waitUntilDone(); });
    // The capture stops first so that no audio is still coming in when the transcriber is told to
    // finish what it has.
    capture->stop();
    co_await transcriber->stop();
}

// Lower-cased words, with runs of spaces giving no empty entries. Punctuation stays attached, so
// "France?" would become "france?" and not match "france".
QStringList words(const QString& text) {
    return text.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

TEST(SpeechTranscriber, SpokenQuestionComesOutAsVolatileThenFinalEvents) {
    auto file = FileAudioInput::open(speechFixture(QStringLiteral("capital-of-france.wav")),
                                     FileAudioInput::Pace::asFastAsPossible);
    // The file is read a second time just for its frame count. An invalid format gives 0 instead
    // of dividing by its sample rate.
    const double duration =
        file->format().isValid()
            ? double(WavFile::read(speechFixture(QStringLiteral("capital-of-france.wav")))
                         .frameLength()) /
                  file->format().sampleRate
            : 0;
    // Taken before the move, as the capture owns the input afterwards and the stopping task still
    // has to wait on it.
    FileAudioInput* input = file.get();
    AudioCapture capture(std::move(file));
    SpeechTranscriber transcriber(capture);
    auto outcome =
        runAsync(transcribe(capture, transcriber,
                            [&]() { return stopWhenPlayed(&capture, input, &transcriber); }),
                 std::chrono::seconds(60));
    ASSERT_TRUE(outcome.ok());
    const Heard& run = *outcome.value;
    ASSERT_FALSE(run.events.empty());
    std::vector<TranscriptEvent> finals;
    for (const auto& e : run.events)
        if (e.isFinal)
            finals.push_back(e);
    // Checked for its own sake and because a run without finals would pass the loop over their
    // times below without testing anything.
    ASSERT_FALSE(finals.empty());
    EXPECT_FALSE(run.events.front().isFinal) << "a volatile result comes before the final";

    QString heard;
    for (const auto& e : finals)
        heard += e.text + QLatin1Char(' ');
    const QStringList expected = words(QStringLiteral("what is the capital of france"));
    const QStringList got = words(heard);
    int matched = 0;
    for (const auto& w : expected)
        matched += got.contains(w) ? 1 : 0;
    // Four of the six expected words are enough, which leaves room for recognition errors: "what
    // is a capital of friends" matches what, is, capital and of, and passes.
    EXPECT_GE(matched, 4) << heard.toStdString();
    for (const auto& e : finals) {
        // Both times are optional, so they are checked before being dereferenced. Each line must
        // then have a positive length and lie within the recording.
        ASSERT_TRUE(e.audioStart && e.audioEnd);
        EXPECT_LE(0.0, *e.audioStart);
        EXPECT_LT(*e.audioStart, *e.audioEnd);
        EXPECT_LE(*e.audioEnd, duration);
    }
    EXPECT_FALSE(run.failureAtEnd);
}

TEST(SpeechTranscriber, StopInTheMiddleOfAnUtteranceStillYieldsItsFinal) {
    // The recording cut off while the speaker is still talking.
    const AudioBuffer whole = WavFile::read(speechFixture(QStringLiteral("capital-of-france.wav")));
    // The first 32000 frames, which are two seconds at 16 kHz.
    auto file = std::make_unique<FileAudioInput>(whole.slice(0, 16000 * 2));
    FileAudioInput* input = file.get();
    AudioCapture capture(std::move(file));
    SpeechTranscriber transcriber(capture);
    auto outcome =
        runAsync(transcribe(capture, transcriber,
                            [&]() { return stopWhenPlayed(&capture, input, &transcriber); }),
                 std::chrono::seconds(60));
    ASSERT_TRUE(outcome.ok());
    const auto& events = outcome.value->events;
    ASSERT_FALSE(events.empty());
    // No silence follows the speech, so this final comes from stopping; the count below makes sure
    // the utterance is finished once and not a second time.
    EXPECT_TRUE(events.back().isFinal);
    EXPECT_FALSE(events.back().text.isEmpty());
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](auto& e) { return e.isFinal; }), 1);
}

namespace {

// Where the speech of a recording lies: from the start of its first loud 10 ms to the end of its
// last.
std::pair<double, double> speechBounds(const AudioBuffer& recording) {
    // One sample is read per frame, so the recording must be mono.
    const std::vector<float> samples = recording.toFloat();
    // 10 ms of frames, 160 at 16 kHz. A shorter remainder at the end of the recording is left out.
    const auto window = qsizetype(recording.format.sampleRate / 100);
    std::optional<double> first;
    double last = 0;
    for (qsizetype start = 0; start + window <= recording.frameLength(); start += window) {
        double energy = 0;
        for (qsizetype f = start; f < start + window; ++f)
            energy += double(samples[std::size_t(f)]) * samples[std::size_t(f)];
        // Compares the root mean square of the window with 0.02. If the first loud window starts
        // at frame 3200 and the last at frame 32000, the bounds are 0.2 s and (32000 + 160) /
        // 16000 = 2.01 s.
        if (std::sqrt(energy / double(window)) > 0.02) {
            if (!first)
                first = double(start) / recording.format.sampleRate;
            last = double(start + window) / recording.format.sampleRate;
        }
    }
    // A recording with no loud window gives 0 and 0.
    return {first.value_or(0), last};
}

// Mono 16 kHz silence: the vector's samples start out as zero, and 1.5 s gives 24000 of them.
AudioBuffer silenceOf(double seconds) {
    return AudioBuffer::fromInt16(16000, 1,
                                  std::vector<std::int16_t>(std::size_t(seconds * 16000)));
}

} // namespace

// The real recognizer on one recording heard three times, with silences of different lengths
// between: every line is timed where it was heard, not only the first.
TEST(SpeechTranscriber, SeparatedUtterancesAreTimedWhereTheyWereHeard) {
    const AudioBuffer question =
        WavFile::read(speechFixture(QStringLiteral("capital-of-france.wav")));
    // The pieces are joined as raw bytes and nothing is resampled, so the question must have the
    // same rate as the silence.
    ASSERT_EQ(question.format.sampleRate, 16000);
    const auto [speechStart, speechEnd] = speechBounds(question);
    AudioBuffer recording = silenceOf(1.5);
    std::vector<std::pair<double, double>> truth;
    // Unequal pauses keep a timing error from looking like a regular shift. With a recording of
    // length L, the copies begin at 1.5, 6.5 + L and 13.5 + 2L seconds.
    for (const double pause : {5.0, 7.0, 1.5}) {
        // The length before the question is appended is the moment its copy begins, so the bounds
        // of its speech only need shifting by it.
        const double at = double(recording.frameLength()) / 16000;
        truth.emplace_back(at + speechStart, at + speechEnd);
        recording.data += question.data + silenceOf(pause).data;
    }
    auto file = std::make_unique<FileAudioInput>(recording);
    FileAudioInput* input = file.get();
    AudioCapture capture(std::move(file));
    SpeechTranscriber transcriber(capture);
    auto outcome =
        runAsync(transcribe(capture, transcriber,
                            [&]() { return stopWhenPlayed(&capture, input, &transcriber); }),
                 std::chrono::seconds(90));
    ASSERT_TRUE(outcome.ok());

    // Each final line belongs to the utterance around its middle; each utterance's lines span
    // its speech.
    std::vector<std::optional<std::pair<double, double>>> heard(truth.size());
    for (const TranscriptEvent& e : outcome.value->events) {
        if (!e.isFinal)
            continue;
        ASSERT_TRUE(e.audioStart && e.audioEnd) << e.text.toStdString();
        // The middle may lie up to a second outside the speech: for speech from 2 to 4 s, anything
        // between 1 and 5 s. Pauses of 5 and 7 s lie between the copies, so these ranges cannot
        // overlap and a line has at most one owner.
        const double middle = (*e.audioStart + *e.audioEnd) / 2;
        const auto owner = std::find_if(truth.begin(), truth.end(), [&](const auto& t) {
            return middle > t.first - 1 && middle < t.second + 1;
        });
        ASSERT_NE(owner, truth.end())
            << e.text.toStdString() << " at " << *e.audioStart << " to " << *e.audioEnd << " s";
        auto& range = heard[std::size_t(owner - truth.begin())];
        // The recognizer may split an utterance into several lines, so their ranges are merged:
        // 2.0 to 2.8 and 3.1 to 4.0 become 2.0 to 4.0.
        range = range ? std::pair(std::min(range->first, *e.audioStart),
                                  std::max(range->second, *e.audioEnd))
                      : std::pair(*e.audioStart, *e.audioEnd);
    }
    for (std::size_t i = 0; i < truth.size(); ++i) {
        ASSERT_TRUE(heard[i]) << "nothing heard of utterance " << i;
        EXPECT_NEAR(heard[i]->first, truth[i].first, 0.3) << "utterance " << i;
        EXPECT_NEAR(heard[i]->second, truth[i].second, 0.3) << "utterance " << i;
    }
}

namespace {

// A decoder that plays a script: each step is what one block of audio turns into.
struct Step {
    // What the decoder reports once the step's block has been processed.
    bool inSpeech = false;
    QString partial;
    std::optional<QString> final; // set: speech ends here with that final text
    bool fail = false;
};

// Takes one step per processed block. When the script has run out, further blocks count as
// silence, so the audio may be longer than the script.
class ScriptedDecoder : public SpeechDecoder {
public:
    explicit ScriptedDecoder(std::deque<Step> steps)
        : m_steps(std::move(steps)) {}
    void process(const std::int16_t*, std::size_t count) override {
        // Counts the audio decoded so far, this block included; it becomes the end time of the
        // hypotheses, whose start stays 0.
        m_seconds += double(count) / sampleRate;
        m_current = m_steps.empty() ? Step{} : m_steps.front();
        if (!m_steps.empty())
            m_steps.pop_front();
        // Thrown after the step has been taken, out of the same call in which a real decoder would
        // fail.
        if (m_current.fail)
            throw std::runtime_error("decoder fault");
    }
    bool inSpeech() const override { return m_current.inSpeech; }
    SpeechHypothesis partial() override { return {m_current.partial, 0.0, m_seconds}; }
    SpeechHypothesis endUtterance() override {
        return {m_current.final.value_or(QString()), 0.0, m_seconds};
    }

private:
    std::deque<Step> m_steps;
    Step m_current;
    double m_seconds = 0;
};

// The interval of 0 lets each block's partial through without waiting for time to pass. The
// factory keeps its own copy of the script, so each decoder it makes begins at the first step.
SpeechTranscriber::Options scripted(std::deque<Step> steps) {
    auto options = SpeechTranscriber::defaultOptions();
    options.partialInterval = 0;
    options.makeDecoder = [steps]() { return std::make_unique<ScriptedDecoder>(steps); };
    return options;
}

// Whole blocks of zeros, so that blocks and script steps pair up one to one.
AudioBuffer silence(int blocks) {
    return AudioBuffer::fromInt16(
        16000, 1, std::vector<std::int16_t>(size_t(AudioCapture::blockFrames) * size_t(blocks)));
}

} // namespace

TEST(SpeechTranscriber, BlankHypothesesGiveNoEvents) {
    auto file = std::make_unique<FileAudioInput>(silence(4));
    FileAudioInput* input = file.get();
    AudioCapture capture(std::move(file));
    // Block by block: a blank partial, a real partial, the end of speech with a blank final, then
    // plain silence. Only "hello" may come out, and without a final, as the final text is blank.
    SpeechTranscriber transcriber(capture, scripted({
                                               {true, QStringLiteral("  \n"), {}, false},
                                               {true, QStringLiteral("hello"), {}, false},
                                               {false, {}, QStringLiteral(" \t "), false},
                                               {false, {}, {}, false},
                                           }));
    auto outcome = runAsync(transcribe(
        capture, transcriber, [&]() { return stopWhenPlayed(&capture, input, &transcriber); }));
    ASSERT_TRUE(outcome.ok());
    const auto& events = outcome.value->events;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text, QStringLiteral("hello"));
    EXPECT_FALSE(events[0].isFinal);
}

TEST(SpeechTranscriber, ADecoderErrorIsTheFailureBeforeTheStreamEnds) {
    auto file = std::make_unique<FileAudioInput>(silence(6));
    AudioCapture capture(std::move(file));
    // The first block gives one volatile event and the second throws, while four more blocks of
    // audio are still to come.
    SpeechTranscriber transcriber(capture, scripted({
                                               {true, QStringLiteral("what is"), {}, false},
                                               {true, {}, {}, true},
                                           }));
    // Nobody stops it: the stream ends by itself.
    auto outcome =
        runAsync(transcribe(capture, transcriber, []() -> QCoro::Task<void> { co_return; }));
    // The driver stops nothing in this case, so the capture is stopped here.
    capture.stop();
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.value->events.size(), 1u);
    ASSERT_TRUE(outcome.value->failureAtEnd) << "set when the reader saw the end";
    // Rethrowing is how the type and message held by the exception pointer are checked: the
    // decoder's own exception must arrive unchanged.
    try {
        std::rethrow_exception(outcome.value->failureAtEnd);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "decoder fault");
    }
}

TEST(SpeechTranscriber, WithoutTheModelStartFailsAndRegistersNothing) {
    QTemporaryDir empty;
    AudioCapture capture(std::make_unique<FileAudioInput>(silence(1)));
    auto options = SpeechTranscriber::defaultOptions();
    // An existing but empty folder, which must outlive the transcriber's use of it.
    options.modelDirectory = empty.path();
    SpeechTranscriber transcriber(capture, options);
    EXPECT_FALSE(transcriber.isAvailable());
    // The transcriber is passed as a parameter because a coroutine copies its parameters into its
    // frame, whereas captures would stay in the temporary closure.
    auto outcome = runAsync([](SpeechTranscriber* t) -> QCoro::Task<void> {
        auto stream = co_await t->start();
    }(&transcriber));
    const auto error = outcome.errorAs<TembrelError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(),
              QStringLiteral("Speech recognition unavailable: not supported on this computer"));
    EXPECT_TRUE(capture.consumers().empty());
    // Shows that the default model is there, so the failure above comes from the empty folder and
    // not from the machine's setup.
    EXPECT_TRUE(PocketSphinxDecoder::hasModel(PocketSphinxDecoder::defaultModelDirectory()));
}

namespace {

// A decoder far slower than real time: it holds the first block until let go, and notes the
// number each block carries (its samples are that number times 100). In speech while
// `speaking` says so for the count of blocks it has decoded; its results run from the first to
// the last block of speech, at the middle of each.
class HeldDecoder : public SpeechDecoder {
public:
    // Shared by the decoder, the input's thread and the test, and guarded by `mutex`. `samples`
    // counts only decoded audio, so dropped blocks leave no trace in it; `speaking` is asked with
    // the index among decoded blocks, not with the number a block carries.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        bool entered = false;
        bool released = false;
        std::vector<int> blocks;
        std::size_t samples = 0;
        std::function<bool(std::size_t)> speaking = [](std::size_t) { return true; };
    };
    explicit HeldDecoder(std::shared_ptr<State> state)
        : m_state(std::move(state)) {}
    void process(const std::int16_t* samples, std::size_t count) override {
        std::unique_lock lock(m_state->mutex);
        m_state->entered = true;
        m_state->wake.notify_all();
        // `released` stays true once set, so only the first block is held and later ones pass
        // straight through.
        m_state->wake.wait(lock, [this] { return m_state->released; });
        // Taken before this block is added, so it is the block's start on the decoder's own clock,
        // which knows nothing of dropped audio.
        m_blockStart = double(m_state->samples) / sampleRate;
        m_blockLength = double(count) / sampleRate;
        // Recovers the number from the first sample: 23900 gives 239. An empty block is noted as
        // -1.
        m_state->blocks.push_back(count > 0 ? int(std::lround(samples[0] / 100.0)) : -1);
        m_state->samples += count;
        // The block was just appended, so its index is the size minus one.
        m_inSpeech = m_state->speaking(m_state->blocks.size() - 1);
        if (m_inSpeech && !m_utteranceStart)
            m_utteranceStart = m_blockStart + m_blockLength / 2;
    }
    bool inSpeech() const override { return m_inSpeech; }
    // Blank, so that only finals come from this decoder.
    SpeechHypothesis partial() override { return {}; }
    // With blocks of length L and speech in blocks 0 and 1, block 2 ends the utterance: it starts
    // at 2L, and 2L - L/2 = 1.5L is the middle of block 1. When stopped while still in speech, the
    // end is the middle of the current block. This relies on blocks of equal length.
    SpeechHypothesis endUtterance() override {
        // Ended by a block of silence: the speech ended in the block before it.
        const double end =
            m_inSpeech ? m_blockStart + m_blockLength / 2 : m_blockStart - m_blockLength / 2;
        SpeechHypothesis result{QStringLiteral("words"), m_utteranceStart.value_or(0), end};
        // Cleared so that the next utterance takes its start from its own first block.
        m_utteranceStart.reset();
        return result;
    }

private:
    std::shared_ptr<State> m_state;
    double m_blockStart = 0;
    double m_blockLength = 0;
    bool m_inSpeech = false;
    std::optional<double> m_utteranceStart;
};

// A microphone that hands over its first block, waits until the decoder holds it, then floods
// the queue with the rest: block i carries the number i.
class FloodingInput : public AudioInput {
public:
    // Samples are the block number times 100 in 16 bits, so numbers up to 327 fit; the 240 blocks
    // used here reach 23900.
    FloodingInput(int blocks, std::shared_ptr<HeldDecoder::State> decoder)
        : m_blocks(blocks)
        , m_decoder(std::move(decoder)) {}
    // Joins the thread before the members it uses are destroyed; destroying a joinable thread
    // would end the process.
    ~FloodingInput() override { stop(); }
    AudioFormat format() const override { return {16000, 1, AudioFormat::SampleFormat::int16}; }
    void start(qsizetype frames, Sink sink) override {
        m_thread = std::thread([this, frames, sink = std::move(sink)] {
            for (int block = 0; block < m_blocks; ++block) {
                // Without this wait the flood could push block 0 out of the queue before the
                // decoder had taken it, and the tests count on block 0 being the one held.
                if (block == 1) {
                    std::unique_lock lock(m_decoder->mutex);
                    m_decoder->wake.wait(lock, [this] { return m_decoder->entered; });
                }
                sink(AudioBuffer::fromInt16(
                    16000, 1,
                    std::vector<std::int16_t>(std::size_t(frames), std::int16_t(block * 100))));
            }
            std::lock_guard lock(m_mutex);
            m_done = true;
            m_wake.notify_all();
        });
    }
    // Does not cut the playing short: it returns once all blocks have been handed over, which
    // needs the decoder to have received the first one.
    void stop() override {
        if (m_thread.joinable())
            m_thread.join();
    }
    // Returns at once if the thread has already finished, since `m_done` stays set.
    void waitUntilDone() {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_done; });
    }

private:
    int m_blocks;
    std::shared_ptr<HeldDecoder::State> m_decoder;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
};

// Floods a transcriber whose decoder holds the first block, lets it go once all audio was
// handed over, and stops it.
QCoro::Task<Heard> floodThenStop(int blocks, std::shared_ptr<HeldDecoder::State> state) {
    auto flooding = std::make_unique<FloodingInput>(blocks, state);
    FloodingInput* input = flooding.get();
    AudioCapture capture(std::move(flooding));
    auto options = SpeechTranscriber::defaultOptions();
    // So long an interval that no partials are asked for during the run.
    options.partialInterval = 1e9;
    options.makeDecoder = [state] { return std::make_unique<HeldDecoder>(state); };
    SpeechTranscriber transcriber(capture, options);
    Heard heard = co_await transcribe(capture, transcriber, [&]() -> QCoro::Task<void> {
        // The decoder is let go only after the last block is in the queue. Released earlier, it
        // could keep up and nothing would be dropped.
        co_await QtConcurrent::run([input] { input->waitUntilDone(); });
        capture.stop();
        {
            // Must come before the transcriber is stopped, since the decoder would otherwise still
            // be waiting inside `process`. The flag is set under the mutex so that a decoder about
            // to wait cannot miss it.
            std::lock_guard lock(state->mutex);
            state->released = true;
        }
        state->wake.notify_all();
        co_await transcriber.stop();
    });
    co_return heard;
}

// Length of one block in seconds at 16 kHz, used to turn block numbers into times.
constexpr double blockSeconds = double(AudioCapture::blockFrames) / 16000;

} // namespace

// Decoding far behind the audio: at most 30 s wait, the oldest go (said in the diagnostic log),
// the newest are decoded, and the times still count from the capture's start.
TEST(SpeechTranscriber, QueueKeepsTheNewestThirtySecondsWhenDecodingFallsBehind) {
    test::TestHome::reset();
    const int blockCount = 240; // about 61 s
    auto state = std::make_shared<HeldDecoder::State>();
    auto outcome = runAsync(floodThenStop(blockCount, state));
    ASSERT_TRUE(outcome.ok());

    const double decoded = double(state->samples) / SpeechDecoder::sampleRate;
    // The decoder gets the held block plus a full queue. The second of slack on either side covers
    // that extra block and the queue being cut in whole blocks.
    EXPECT_LE(decoded, SpeechTranscriber::defaultMaxQueuedSeconds + 1.0) << "seconds decoded";
    EXPECT_GE(decoded, SpeechTranscriber::defaultMaxQueuedSeconds - 1.0);
    ASSERT_GE(state->blocks.size(), 2u);
    EXPECT_EQ(state->blocks[0], 0) << "the block the decoder held";
    // Block 1 was the oldest one waiting, so it is the first to go; with about 61 s handed over
    // and 30 s kept, the next number is somewhere near 120.
    EXPECT_GT(state->blocks[1], 1) << "the oldest waiting blocks went";
    EXPECT_EQ(state->blocks.back(), blockCount - 1) << "the newest were kept";
    ASSERT_FALSE(outcome.value->events.empty());
    const TranscriptEvent& last = outcome.value->events.back();
    ASSERT_TRUE(last.audioEnd.has_value());
    // The decoder is in speech to the end, so its last result ends in the middle of block 239, at
    // 239.5 blocks or about 61 s. On the decoder's own clock that would be only about 30 s, so
    // this fails if the dropped time is not added back.
    EXPECT_NEAR(*last.audioEnd, (blockCount - 0.5) * blockSeconds, 0.01);

    QFile log(QDir(DiagnosticLog::folder()).filePath(DiagnosticLog::latencyLog));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("transcriber: decoding fell behind"));
}

// Lines around dropped audio: one heard before the drop keeps its start, one after it is moved
// by the drop, whichever block the decoder finishes them in.
TEST(SpeechTranscriber, ALineAcrossDroppedAudioStartsWhereItWasHeard) {
    test::TestHome::reset();
    auto state = std::make_shared<HeldDecoder::State>();
    // Speech in the decoder's blocks 0-1 (across the drop) and 4-5, silence between and after.
    state->speaking = [](std::size_t block) { return block < 2 || block == 4 || block == 5; };
    auto outcome = runAsync(floodThenStop(240, state));
    ASSERT_TRUE(outcome.ok());
    // Block 6 is the silence that ends the second line, so at least seven blocks must have been
    // decoded.
    ASSERT_GE(state->blocks.size(), 7u);
    ASSERT_GT(state->blocks[1], 1) << "audio was dropped after the held block";

    // Where the middle of the decoder's block b was heard.
    const auto heardAt = [&](std::size_t b) { return (state->blocks[b] + 0.5) * blockSeconds; };
    std::vector<TranscriptEvent> finals;
    for (const TranscriptEvent& e : outcome.value->events)
        if (e.isFinal)
            finals.push_back(e);
    ASSERT_EQ(finals.size(), 2u);
    ASSERT_TRUE(finals[0].audioStart && finals[0].audioEnd && finals[1].audioStart &&
                finals[1].audioEnd);
    // The start lies before the drop and the end after it, so the two need different corrections;
    // one shift for the whole line would put one of them wrong. Times follow exactly from the
    // block numbers, so the tolerance only covers rounding.
    EXPECT_NEAR(*finals[0].audioStart, heardAt(0), 1e-6);
    EXPECT_NEAR(*finals[0].audioEnd, heardAt(1), 1e-6);
    // Both ends of the second line come after the drop and are moved by all of it.
    EXPECT_NEAR(*finals[1].audioStart, heardAt(4), 1e-6);
    EXPECT_NEAR(*finals[1].audioEnd, heardAt(5), 1e-6);
}
