// The transcriber's real-time factor on a minute of speech, and the converter's cost per second
// of 48 kHz stereo audio. Run from a Release build, e.g. on two cores:
//     taskset -c 0,1 build/bench/LectureAudioBench
// The speech recording is made once with flite into the build folder.
#include "AudioCapture.h"
#include "FileAudioInput.h"
#include "PCMConverter.h"
#include "SpeechTranscriber.h"
#include "WavFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <numbers>

using namespace quorb::lecture;

namespace {

const char* const kLecture =
    "Good morning everyone. Today we continue with the French revolution. Last week we talked "
    "about the estates general and the storming of the Bastille. What is the capital of France? "
    "Paris, of course, and most of the events we discuss today took place there. The national "
    "assembly wrote a declaration of the rights of man. Can anyone tell me why that mattered? "
    "It said that all men are born free and equal in rights. The king tried to flee the country "
    "but he was stopped at Varennes and brought back to the city. In seventeen ninety two the "
    "monarchy was abolished and France became a republic. Then came the terror, when many "
    "people were sent to the guillotine. Robespierre led the committee of public safety until "
    "he himself was arrested and executed. For next week please read chapter seven and write "
    "one page about the causes of the revolution. Are there any questions about the homework? "
    "Remember that the exam is in two weeks and covers everything since the start of term.";

// About a minute of speech at 16 kHz mono, sentence by sentence with a lecturer's pauses, made
// once.
QString speechFixture() {
    const QDir dir(QCoreApplication::applicationDirPath());
    const QString path = dir.filePath(QStringLiteral("lecture-minute.wav"));
    if (QFile::exists(path))
        return path;
    const QString flite = QStandardPaths::findExecutable(QStringLiteral("flite"));
    const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
    if (flite.isEmpty() || sox.isEmpty())
        return {};
    QStringList parts;
    const QStringList sentences =
        QString::fromUtf8(kLecture).split(QRegularExpression(QStringLiteral("(?<=[.?])\\s+")));
    for (int i = 0; i < sentences.size(); ++i) {
        const QString raw = dir.filePath(QStringLiteral("lecture-part-%1.wav").arg(i));
        const QString padded = dir.filePath(QStringLiteral("lecture-pad-%1.wav").arg(i));
        QProcess::execute(flite, {QStringLiteral("-voice"), QStringLiteral("rms"),
                                  QStringLiteral("-t"), sentences[i], QStringLiteral("-o"), raw});
        QProcess::execute(sox,
                          {raw, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                           QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), padded,
                           QStringLiteral("pad"), QStringLiteral("0"), QStringLiteral("0.9")});
        QFile::remove(raw);
        parts << padded;
    }
    // Twice over when one pass is short of a minute, then cut to one minute.
    QStringList args = parts + parts;
    args << path << QStringLiteral("trim") << QStringLiteral("0") << QStringLiteral("60");
    QProcess::execute(sox, args);
    for (const auto& part : parts)
        QFile::remove(part);
    return QFile::exists(path) ? path : QString();
}

// Feeds the whole recording as fast as the decoder takes it and waits for the last event.
// range(0): milliseconds of audio between looks at the partial result; 0 turns them off (the
// baseline: the decoder alone).
void BM_TranscriberRealTimeFactor(benchmark::State& state) {
    const QString path = speechFixture();
    if (path.isEmpty()) {
        state.SkipWithError("flite and sox are needed to make the speech recording");
        return;
    }
    const AudioBuffer recording = WavFile::read(path);
    const double seconds = double(recording.frameLength()) / recording.format.sampleRate;
    double rtf = 0;
    double cpu = 0;
    int events = 0;
    int finals = 0;
    for (auto _ : state) {
        auto file = std::make_unique<FileAudioInput>(recording);
        FileAudioInput* input = file.get();
        AudioCapture capture(std::move(file));
        auto options = SpeechTranscriber::defaultOptions();
        options.partialInterval = state.range(0) > 0 ? double(state.range(0)) / 1000.0 : 1e9;
        // The whole file arrives at once: every second of it is decoded, none dropped.
        options.maxQueuedSeconds = seconds + 1;
        SpeechTranscriber transcriber(capture, options);
        QElapsedTimer clock;
        std::clock_t cpuStart = 0;
        bool done = false;
        auto run = [&]() -> QCoro::Task<void> {
            TranscriptStream stream = co_await transcriber.start();
            clock.start();
            cpuStart = std::clock();
            capture.start();
            input->waitUntilDone();
            capture.stop();
            auto stopping = transcriber.stop();
            while (auto event = co_await stream.next()) {
                ++events;
                finals += event->isFinal ? 1 : 0;
            }
            co_await std::move(stopping);
            done = true;
        };
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done)
                loop.quit();
        });
        poll.start(20);
        auto task = run();
        loop.exec();
        rtf = double(clock.elapsed()) / 1000.0 / seconds;
        cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC / seconds;
    }
    state.counters["audio_s"] = seconds;
    // Wall time and the process's CPU time, each per second of audio.
    state.counters["rtf"] = rtf;
    state.counters["cpu_per_audio_s"] = cpu;
    state.counters["events"] = events;
    state.counters["finals"] = finals;
}
BENCHMARK(BM_TranscriberRealTimeFactor)
    ->Arg(0)
    ->Arg(300)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// One second of 48 kHz stereo float in 4096-frame blocks to 16 kHz mono 16-bit.
void BM_ConverterSecondOf48kStereo(benchmark::State& state) {
    std::vector<float> samples(48000 * 2);
    for (size_t i = 0; i < 48000; ++i)
        samples[2 * i] = samples[2 * i + 1] =
            0.3f * float(std::sin(2 * std::numbers::pi * 440.0 * double(i) / 48000.0));
    const AudioBuffer second = AudioBuffer::fromFloat(48000, 2, samples);
    std::vector<AudioBuffer> blocks;
    for (qsizetype f = 0; f < 48000; f += AudioCapture::blockFrames)
        blocks.push_back(second.slice(f, AudioCapture::blockFrames));
    PCMConverter converter({16000, 1, AudioFormat::SampleFormat::int16});
    for (auto _ : state) {
        for (const auto& block : blocks)
            benchmark::DoNotOptimize(converter.convert(block));
    }
}
BENCHMARK(BM_ConverterSecondOf48kStereo)->Unit(benchmark::kMicrosecond);

// Baseline for the converter: only reading the blocks as floats, as any conversion must.
void BM_ReadSecondOf48kStereo(benchmark::State& state) {
    std::vector<float> samples(48000 * 2, 0.25f);
    const AudioBuffer second = AudioBuffer::fromFloat(48000, 2, samples);
    std::vector<AudioBuffer> blocks;
    for (qsizetype f = 0; f < 48000; f += AudioCapture::blockFrames)
        blocks.push_back(second.slice(f, AudioCapture::blockFrames));
    for (auto _ : state) {
        for (const auto& block : blocks)
            benchmark::DoNotOptimize(block.toFloat());
    }
}
BENCHMARK(BM_ReadSecondOf48kStereo)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
