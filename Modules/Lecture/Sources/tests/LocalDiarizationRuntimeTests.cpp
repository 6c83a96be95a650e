/*
 * Checks speaker separation from the bottom up: grouping voiceprint vectors, finding speech
 * segments in a 16 kHz stream, extracting a voiceprint, and finally telling synthesized voices
 * apart. The lower tests use made-up vectors and tones, so the expected indices and times follow
 * from the input. Audio goes in one-second chunks, and a segment still open after the last chunk
 * comes out only when the session is finalized. The voice tests generate a recording with an
 * external script and collect the speaker identifiers reported through the update callback.
 */
#include "AsyncTest.h"
#include "LocalDiarizationRuntime.h"
#include "OnDeviceDiarizer.h"
#include "WavFile.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>
#include <random>
#include <set>

using namespace quorb;
using namespace quorb::lecture;
using quorb::test::runAsync;

namespace {

// Adds independent Gaussian noise to each component. The generator is taken by reference so that
// successive calls differ, while a fixed seed keeps the whole sequence repeatable. The noise must
// be above zero, as the distribution requires.
std::vector<float> around(const std::vector<float>& direction, std::mt19937& random, float noise) {
    std::normal_distribution<float> jitter(0.0f, noise);
    std::vector<float> out = direction;
    for (float& v : out)
        v += jitter(random);
    return out;
}

TEST(OnlineSpeakerClusters, GroupsVoiceprintsByDirection) {
    std::mt19937 random(7);
    const std::vector<float> first{1, 0.2f, -0.5f, 0.3f, 0, 0.8f};
    const std::vector<float> second{-0.6f, 0.9f, 0.4f, -0.2f, 0.7f, 0};
    OnlineSpeakerClusters clusters(0.6);
    std::vector<int> firstIndices, secondIndices;
    for (int i = 0; i < 10; ++i) {
        // Length does not matter, only direction.
        auto a = around(first, random, 0.1f);
        // Scales the noisy vector by 1 to 10, noise included, so its direction stays the same.
        for (float& v : a)
            v *= float(1 + i);
        // The two directions alternate, so indices follow order of first appearance: this one gets
        // 0 and the other 1.
        firstIndices.push_back(clusters.assign(a, 100, true));
        secondIndices.push_back(clusters.assign(around(second, random, 0.1f), 100, true));
    }
    EXPECT_EQ(clusters.count(), 2);
    EXPECT_EQ(std::set<int>(firstIndices.begin(), firstIndices.end()), std::set<int>{0});
    EXPECT_EQ(std::set<int>(secondIndices.begin(), secondIndices.end()), std::set<int>{1});

    // Too short to trust: joins the closest speaker even when far from all of them.
    const std::vector<float> third{0, 0, 0, 1, -1, 0};
    // By cosine the third vector is about 0.15 from the first direction and -0.47 from the second,
    // so it resembles neither.
    EXPECT_EQ(clusters.assign(third, 10, false), clusters.closest(third));
    EXPECT_EQ(clusters.count(), 2);
    // Trusted, it starts a third speaker.
    EXPECT_EQ(clusters.assign(third, 100, true), 2);

    clusters.reset();
    EXPECT_EQ(clusters.count(), 0);
    EXPECT_EQ(clusters.closest(first), -1);
    // With no speaker to join, even an untrusted voiceprint has to open index 0.
    EXPECT_EQ(clusters.assign(second, 10, false), 0) << "the first speaker, even from little";
}

// Time is taken from the samples already written, so a tone's phase depends on its place in the
// whole output. A part's length is cut to whole samples: 1.5 s gives 24000.
std::vector<float> toneAndSilence(const std::vector<std::pair<double, bool>>& parts) {
    std::vector<float> out;
    for (const auto& [seconds, tone] : parts) {
        const auto count = std::size_t(seconds * 16000);
        for (std::size_t i = 0; i < count; ++i) {
            const double t = double(out.size()) / 16000.0;
            out.push_back(tone ? float(0.3 * std::sin(2 * std::numbers::pi * 220 * t)) : 0.0f);
        }
    }
    return out;
}

struct Streamed {
    std::vector<RuntimeSegment> finalized;
    std::vector<RuntimeSegment> lastTentative;
};

// Collects finalized segments over all chunks but keeps only the latest tentative ones. The last
// chunk may be shorter: 5.6 s is 89600 samples, five chunks of 16000 and one of 9600. It doesn't
// end the session, so the caller can continue, finalize or reset.
Streamed stream(LocalStreamingDiarizer& diarizer, const std::vector<float>& audio) {
    Streamed out;
    for (std::size_t i = 0; i < audio.size(); i += 16000) {
        const auto end = std::min(audio.size(), i + 16000);
        const auto update = diarizer.process(
            std::vector<float>(audio.begin() + long(i), audio.begin() + long(end)), 16000);
        if (update) {
            out.finalized.insert(out.finalized.end(), update->finalized.begin(),
                                 update->finalized.end());
            out.lastTentative = update->tentative;
        } else {
            // No update means nothing is tentative now, so segments of an earlier chunk must not
            // linger.
            out.lastTentative.clear();
        }
    }
    return out;
}

TEST(LocalStreamingDiarizer, FindsSpeechByLevelAndClosesItAfterAPause) {
    LocalDiarizationRuntime runtime;
    LocalStreamingDiarizer diarizer;
    diarizer.initialize(runtime.obtainStreamingModel());
    const auto audio =
        toneAndSilence({{1.0, false}, {2.0, true}, {1.0, false}, {1.5, true}, {0.1, false}});
    Streamed got = stream(diarizer, audio);

    ASSERT_EQ(got.finalized.size(), 1u) << "the second tone is still open";
    const RuntimeSegment& first = got.finalized[0];
    // Frame numbers become seconds through the segment's own frame duration. The parts put the
    // tones at 1.0 to 3.0 s and 4.0 to 5.5 s; the closing 0.1 s of silence is too short to end the
    // second.
    EXPECT_NEAR(first.startFrame * first.frameDuration, 1.0, 0.05);
    EXPECT_NEAR(first.endFrame * first.frameDuration, 3.0, 0.05);
    EXPECT_GT(first.activity, 0.9f);
    ASSERT_EQ(got.lastTentative.size(), 1u);
    const QUuid open = got.lastTentative[0].id;

    const auto closing = diarizer.finalizeSession();
    ASSERT_TRUE(closing);
    ASSERT_EQ(closing->finalized.size(), 1u);
    const RuntimeSegment& second = closing->finalized[0];
    EXPECT_EQ(second.id, open) << "a tentative segment keeps its identifier when finalized";
    EXPECT_NEAR(second.startFrame * second.frameDuration, 4.0, 0.05);
    EXPECT_NEAR(second.endFrame * second.frameDuration, 5.5, 0.05);
    EXPECT_EQ(second.speakerIndex, first.speakerIndex) << "the same tone, the same speaker";

    // After a reset frames count from 0 again.
    diarizer.reset();
    // Replaces the result that the reference to the first segment points into, so that reference
    // must not be used from here on. The diarizer needs no second initialization after a reset.
    got = stream(diarizer, toneAndSilence({{0.5, false}, {1.0, true}, {1.0, false}}));
    ASSERT_EQ(got.finalized.size(), 1u);
    EXPECT_NEAR(got.finalized[0].startFrame * got.finalized[0].frameDuration, 0.5, 0.05);
    EXPECT_EQ(got.finalized[0].speakerIndex, 0);
}

TEST(LocalStreamingDiarizer, SilenceClicksAndDamagedSamplesGiveNothing) {
    LocalDiarizationRuntime runtime;
    LocalStreamingDiarizer diarizer;
    diarizer.initialize(runtime.obtainStreamingModel());
    const auto audio = toneAndSilence({{2.0, false}, {0.05, true}, {2.0, false}});
    EXPECT_TRUE(stream(diarizer, audio).finalized.empty());
    // Damaged samples are silence, not a crash.
    std::vector<float> damaged(32000, std::numeric_limits<float>::quiet_NaN());
    // The split falls on a chunk boundary, so one call gets only NaN and the next only infinity.
    std::fill(damaged.begin() + 16000, damaged.end(), std::numeric_limits<float>::infinity());
    EXPECT_TRUE(stream(diarizer, damaged).finalized.empty());
    EXPECT_FALSE(diarizer.finalizeSession());
    EXPECT_THROW(diarizer.process(audio, 44100), std::invalid_argument);
}

TEST(MfccEmbeddingExtractor, GivesAFixedLengthVoiceprintOrFails) {
    MfccEmbeddingExtractor extractor;
    const auto tone = toneAndSilence({{2.0, true}});
    EXPECT_EQ(extractor.extract(tone).size(), std::size_t(VoiceprintStatistics::length));
    // As many samples as the tone above, so it is the silence that fails and not the length.
    EXPECT_THROW(extractor.extract(std::vector<float>(32000, 0.0f)), std::runtime_error);
}

// Speech of the fixture's voices, as the diarizer hears it through the adapter.
class VoicesTest : public ::testing::Test {
protected:
    // Returns the distinct speaker identifiers heard. Since it returns a value, it can't use the
    // fatal ASSERT macros: a failed check is recorded and the run goes on.
    std::set<QString> speakersIn(const QString& speakers, int seconds) {
        if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty())
            ADD_FAILURE() << "espeak-ng is missing (scripts/setup installs it)";
        const QDir fixtures(QStringLiteral(QUORB_LECTURE_AUDIO_FIXTURES));
        const QString wav = dir.filePath(QStringLiteral("voices.wav"));
        const int code = QProcess::execute(fixtures.filePath(QStringLiteral("make-voices.sh")),
                                           {fixtures.filePath(QStringLiteral("two-voices.turns")),
                                            wav, dir.filePath(QStringLiteral("voices.ref")),
                                            QString::number(seconds), speakers});
        EXPECT_EQ(code, 0);
        const std::vector<float> audio = WavFile::read(wav).toFloat();

        // The recording is handed over far faster than it is heard: no queue bound drops it.
        auto diarizer = std::make_shared<OnDeviceDiarizer>(nullptr, 1e6);
        // Guards the results while updates may arrive; they are read without it only after
        // finish() has been awaited.
        std::mutex mutex;
        std::set<QString> found;
        int voiceprints = 0;
        diarizer->setOnUpdate([&](const DiarizationUpdate& update) {
            std::lock_guard lock(mutex);
            for (const auto& span : update.spans) {
                found.insert(span.clusterID);
                voiceprints += span.embedding ? 1 : 0;
            }
        });
        EXPECT_TRUE(runAsync(diarizer->prepare()).ok());
        for (std::size_t i = 0; i < audio.size(); i += 16000) {
            const auto end = std::min(audio.size(), i + 16000);
            diarizer->append(
                std::vector<float>(audio.begin() + long(i), audio.begin() + long(end)));
        }
        EXPECT_TRUE(runAsync(diarizer->finish(), std::chrono::seconds(120)).ok());
        EXPECT_GT(voiceprints, 0);
        return found;
    }

    // Must stay declared before the directory below, whose initializer reads its path.
    QTemporaryDir temporary;
    QDir dir{temporary.path()};
};

// The exact set is compared, so merged voices and a spurious third speaker both fail.
TEST_F(VoicesTest, TwoVoicesTakingTurnsAreTwoSpeakers) {
    EXPECT_EQ(speakersIn(QStringLiteral("AB"), 120), (std::set<QString>{"0", "1"}));
}

TEST_F(VoicesTest, OneVoiceIsOneSpeaker) {
    EXPECT_EQ(speakersIn(QStringLiteral("A"), 60), (std::set<QString>{"0"}));
}

} // namespace
