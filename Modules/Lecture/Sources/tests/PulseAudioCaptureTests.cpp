/*
 * Plays a recording into a sound server and checks that the same speech comes back through the
 * default input. The work is done in a disabled test that the ordinary one at the end runs in a
 * child process. Captured blocks are converted to 16 kHz mono and collected under a mutex, then
 * searched for the recording at any delay, since the moment playback starts within the capture is
 * unknown.
 */
#include "AsyncTest.h"
#include "AudioCapture.h"
#include "DeviceAudioInput.h"
#include "PCMConverter.h"
#include "SoundServerChild.h"
#include "WavFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gmock/gmock.h>

#include <cmath>
#include <mutex>

using namespace quorb::lecture;
using quorb::lecture::sound::runInSoundChild;

namespace {

QString captureFixture(const QString& name) {
    return QDir(QStringLiteral(QUORB_LECTURE_AUDIO_FIXTURES)).filePath(name);
}

// Cosine similarity of `b` and the stretch of `a` at `offset`, so loudness does not matter, only
// shape. The caller keeps offset + b.size() within `a`. A silent side gives 0 instead of a
// division by zero.
double correlation(const std::vector<float>& a, size_t offset, const std::vector<float>& b,
                   size_t step) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < b.size(); i += step) {
        const double x = a[offset + i];
        ab += x * b[i];
        aa += x * x;
        bb += double(b[i]) * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// The best normalised cross-correlation of `needle` anywhere in `haystack`: every lag on a
// sparse sample of products, then every product near the best lag.
double bestMatch(const std::vector<float>& haystack, const std::vector<float>& needle) {
    if (haystack.size() < needle.size())
        return 0;
    const size_t lags = haystack.size() - needle.size();
    size_t bestLag = 0;
    double best = -1;
    for (size_t lag = 0; lag <= lags; ++lag) {
        const double c = correlation(haystack, lag, needle, 16);
        if (c > best) {
            best = c;
            bestLag = lag;
        }
    }
    double fine = -1;
    // The sparse pass can miss the true peak by a few samples, so 8 lags on either side are tried
    // in full. The ends are clamped because the lags are unsigned: a best lag of 5 searches 0 to
    // 13.
    for (size_t lag = bestLag >= 8 ? bestLag - 8 : 0; lag <= std::min(lags, bestLag + 8); ++lag)
        fine = std::max(fine, correlation(haystack, lag, needle, 1));
    return fine;
}

} // namespace

TEST(DISABLED_PulseAudioCaptureChild, CapturesWhatASoundServerPlaysThroughTheDefaultInput) {
    SOUND_CHILD_CASE(server);

    const AudioBuffer played =
        WavFile::read(captureFixture(QStringLiteral("capital-of-france.wav")));
    PCMConverter reference({16000, 1, AudioFormat::SampleFormat::float32});
    // The spoken part: the recording's leading and trailing silence may fall outside the capture.
    const std::vector<float> whole = reference.convert(played)->toFloat();
    // 8000 samples are half a second at 16 kHz, cut from each end; the recording has to be longer
    // than the second this removes.
    const std::vector<float> expected(whole.begin() + 8000, whole.end() - 8000);

    // The server's inputs are known, as Lecture's watch of them finds them before a Listen.
    ASSERT_TRUE(quorb::test::spinUntil([] { return DeviceAudioInput().format().isValid(); }));
    AudioCapture capture(std::make_unique<DeviceAudioInput>());
    ASSERT_TRUE(capture.input().format().isValid()) << "the null sink's monitor is an input";
    std::mutex mutex;
    std::vector<float> heard;
    auto converter =
        std::make_shared<PCMConverter>(AudioFormat{16000, 1, AudioFormat::SampleFormat::float32});
    capture.addConsumer([&, converter](const AudioBuffer& buffer) {
        if (const auto out = converter->convert(buffer)) {
            const auto samples = out->toFloat();
            std::lock_guard lock(mutex);
            heard.insert(heard.end(), samples.begin(), samples.end());
        }
    });
    capture.start();
    ASSERT_TRUE(server.play(captureFixture(QStringLiteral("capital-of-france.wav"))));
    // The recording has been played; it has all come through once a block that began after
    // that has.
    const QDateTime playedAt = QDateTime::currentDateTime();
    const qint64 blockMs =
        qRound64(AudioCapture::blockFrames * 1000 / capture.input().format().sampleRate);
    // heardUntil less one block is when the newest block began. With nothing heard yet, playedAt
    // stands in and the comparison is false, so the wait goes on.
    const auto cameThrough = [&] {
        return capture.heardUntil().value_or(playedAt).addMSecs(-blockMs) > playedAt;
    };
    QElapsedTimer waited;
    waited.start();
    while (!cameThrough() && waited.elapsed() < 10000)
        QThread::msleep(20);
    EXPECT_TRUE(cameThrough()) << "no audio came after the recording was played";
    capture.stop();

    std::lock_guard lock(mutex);
    ASSERT_GT(heard.size(), expected.size()) << "captured " << heard.size() << " samples";
    EXPECT_GT(bestMatch(heard, expected), 0.9);
}

// The DISABLED_ prefix keeps the child case out of an ordinary run; the string has to match its
// suite and test name exactly.
TEST(PulseAudioCapture, CapturesWhatASoundServerPlaysThroughTheDefaultInput) {
    runInSoundChild(
        QStringLiteral(
            "DISABLED_PulseAudioCaptureChild.CapturesWhatASoundServerPlaysThroughTheDefaultInput"),
        1);
}
