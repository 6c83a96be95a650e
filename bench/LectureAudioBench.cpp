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
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cmath>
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

// About a minute of speech at 16 kHz mono, made once.
QString speechFixture() {
    const QString path =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("lecture-minute.wav"));
    if (QFile::exists(path))
        return path;
    const QString flite = QStandardPaths::findExecutable(QStringLiteral("flite"));
    const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
    if (flite.isEmpty() || sox.isEmpty())
        return {};
    const QString raw = path + QStringLiteral(".raw.wav");
    QProcess::execute(flite, {QStringLiteral("-voice"), QStringLiteral("rms"), QStringLiteral("-t"),
                              QString::fromUtf8(kLecture), QStringLiteral("-o"), raw});
    // Slowed to a lecturer's pace and cut to one minute.
    QProcess::execute(sox,
                      {raw, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                       QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), path,
                       QStringLiteral("tempo"), QStringLiteral("0.9"), QStringLiteral("pad"),
                       QStringLiteral("0"), QStringLiteral("10"), QStringLiteral("trim"),
                       QStringLiteral("0"), QStringLiteral("60")});
    QFile::remove(raw);
    return QFile::exists(path) ? path : QString();
}

// Feeds the whole recording as fast as the decoder takes it and waits for the last event.
void BM_TranscriberRealTimeFactor(benchmark::State& state) {
    const QString path = speechFixture();
    if (path.isEmpty()) {
        state.SkipWithError("flite and sox are needed to make the speech recording");
        return;
    }
    const AudioBuffer recording = WavFile::read(path);
    const double seconds = double(recording.frameLength()) / recording.format.sampleRate;
    double rtf = 0;
    int events = 0;
    for (auto _ : state) {
        auto file = std::make_unique<FileAudioInput>(recording);
        FileAudioInput* input = file.get();
        AudioCapture capture(std::move(file));
        SpeechTranscriber transcriber(capture);
        QElapsedTimer clock;
        bool done = false;
        auto run = [&]() -> QCoro::Task<void> {
            TranscriptStream stream = co_await transcriber.start();
            clock.start();
            capture.start();
            input->waitUntilDone();
            capture.stop();
            auto stopping = transcriber.stop();
            while (auto event = co_await stream.next())
                ++events;
            co_await std::move(stopping);
            done = true;
        };
        auto task = run();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        rtf = double(clock.elapsed()) / 1000.0 / seconds;
    }
    state.counters["audio_s"] = seconds;
    state.counters["rtf"] = rtf;
    state.counters["events"] = events;
}
BENCHMARK(BM_TranscriberRealTimeFactor)->Unit(benchmark::kMillisecond)->Iterations(1);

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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
