// From the end of a spoken question to the question on the island, through the whole session:
// the recording played at its own pace as the microphone (followed by silence, as a microphone
// goes on), the on-device transcriber, early firing, and the engine stand-in answering at once.
// Baseline, in the same run: from the end of the speech to the transcriber's final result alone.
// Needs the test build's engine stand-in: configure with -DQUORB_TESTS=ON -DQUORB_BENCH=ON.
//     build/bench/LectureSessionLatencyBench
#include "SessionRig.h"
#include "SpeechTranscriber.h"
#include "WavFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace quorb;
using namespace quorb::lecture;

namespace {

QString recordingPath() {
    return QDir(QStringLiteral(QUORB_LECTURE_AUDIO_FIXTURES))
        .filePath(QStringLiteral("capital-of-france.wav"));
}

// The recording and two seconds of silence after it.
AudioBuffer withTrailingSilence(const AudioBuffer& recording) {
    AudioBuffer padded = recording;
    padded.data.append(QByteArray(
        qsizetype(2 * recording.format.sampleRate) * recording.format.bytesPerFrame(), '\0'));
    return padded;
}

// Seconds into the recording where the speech ends: the end of its last loud 10 ms.
double speechEnd(const AudioBuffer& recording) {
    const std::vector<float> samples = recording.toFloat();
    const int channels = recording.format.channelCount;
    const auto window = qsizetype(recording.format.sampleRate / 100);
    const qsizetype frames = recording.frameLength();
    double end = 0;
    for (qsizetype start = 0; start + window <= frames; start += window) {
        double energy = 0;
        for (qsizetype f = start; f < start + window; ++f)
            energy +=
                double(samples[std::size_t(f * channels)]) * samples[std::size_t(f * channels)];
        if (std::sqrt(energy / double(window)) > 0.02)
            end = double(start + window) / recording.format.sampleRate;
    }
    return end;
}

// Coroutines take what they use as arguments: a lambda's captures would not outlive the call.
QCoro::Task<void> startSession(LectureSession* session, bool* done) {
    co_await session->start();
    *done = true;
}

QCoro::Task<void> stopSession(LectureSession* session, bool* done) {
    co_await session->stop(false);
    *done = true;
}

QCoro::Task<void> firstFinal(AudioCapture* capture, SpeechTranscriber* transcriber,
                             std::optional<QDateTime>* finalAt, bool* done) {
    TranscriptStream stream = co_await transcriber->start();
    capture->start();
    while (auto event = co_await stream.next()) {
        if (event->isFinal) {
            *finalAt = QDateTime::currentDateTimeUtc();
            break;
        }
    }
    *done = true;
}

QCoro::Task<void> stopTranscriber(SpeechTranscriber* transcriber, bool* done) {
    co_await transcriber->stop();
    *done = true;
}

bool spin(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

void BM_SpeechEndToQuestionOnIsland(benchmark::State& state) {
#ifndef QUORB_LECTURE_TOOL_FIXTURE
    state.SkipWithError("configure with -DQUORB_TESTS=ON for the engine stand-in");
    return;
#else
    const AudioBuffer recording = WavFile::read(recordingPath());
    const AudioBuffer padded = withTrailingSilence(recording);
    const double end = speechEnd(recording);
    QTemporaryDir dir;
    const QString engineDir = dir.filePath(QStringLiteral("engine"));
    QDir().mkdir(engineDir);
    QFile::setPermissions(engineDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ClassStore store(dir.filePath(QStringLiteral("data")));
    for (auto _ : state) {
        rig::RecordingIsland island;
        SessionServices services = rig::services(recordingPath(), FileAudioInput::Pace::realTime,
                                                 dir.filePath(QStringLiteral("transcript.md")));
        QDateTime startedAt;
        services.makeCapture = [&] {
            auto capture = std::make_unique<AudioCapture>(
                std::make_unique<FileAudioInput>(padded, FileAudioInput::Pace::realTime));
            return capture;
        };
        LectureSession session(
            store, island, nullptr,
            [&](const QString& lane) {
                return rig::fixtureEngine(lane, QStringLiteral(QUORB_LECTURE_TOOL_FIXTURE),
                                          engineDir);
            },
            services);
        bool started = false;
        auto starting = startSession(&session, &started);
        spin([&] { return started; }, 30000);
        const auto captureStart = session.captureStartedAt();
        if (!spin([&] { return !island.questions.isEmpty(); }, 30000) || !captureStart) {
            state.SkipWithError("the question never reached the island");
            return;
        }
        const QDateTime spokenEnd = captureStart->addMSecs(qRound64(end * 1000));
        state.SetIterationTime(double(spokenEnd.msecsTo(island.firstShownAt)) / 1000);
        bool stopped = false;
        auto stopping = stopSession(&session, &stopped);
        spin([&] { return stopped; }, 30000);
    }
    state.counters["speech_end_s"] = end;
#endif
}
BENCHMARK(BM_SpeechEndToQuestionOnIsland)
    ->Iterations(1)
    ->Repetitions(10)
    ->UseManualTime()
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// Baseline: the bare transcriber on the same audio, from the end of the speech to its final.
void BM_SpeechEndToFinalTranscript(benchmark::State& state) {
    const AudioBuffer recording = WavFile::read(recordingPath());
    const AudioBuffer padded = withTrailingSilence(recording);
    const double end = speechEnd(recording);
    for (auto _ : state) {
        AudioCapture capture(
            std::make_unique<FileAudioInput>(padded, FileAudioInput::Pace::realTime));
        SpeechTranscriber transcriber(capture);
        std::optional<QDateTime> finalAt;
        bool done = false;
        auto run = firstFinal(&capture, &transcriber, &finalAt, &done);
        if (!spin([&] { return done; }, 30000) || !finalAt) {
            state.SkipWithError("no final result");
            return;
        }
        const QDateTime spokenEnd = capture.startedAt().addMSecs(qRound64(end * 1000));
        state.SetIterationTime(double(spokenEnd.msecsTo(*finalAt)) / 1000);
        capture.stop();
        bool stopped = false;
        auto stopping = stopTranscriber(&transcriber, &stopped);
        spin([&] { return stopped; }, 30000);
    }
}
BENCHMARK(BM_SpeechEndToFinalTranscript)
    ->Iterations(1)
    ->Repetitions(10)
    ->UseManualTime()
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The session remembers its class in the Lecture settings: keep them out of the real home.
    QTemporaryDir home;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        qputenv(name, home.path().toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
