// From the end of a spoken question to the question on the island, through the whole session:
// the recording played at its own pace as the microphone (followed by silence, as a microphone
// goes on), the on-device transcriber, early firing, and the engine stand-in answering at once.
// Baseline, in the same run: from the end of the speech to the transcriber's final result alone.
// Where users are: the same question played through a private sound server into the running
// capture of the default input, with the recording fed as the microphone as its baseline; both
// also report the session's own figure (its timing line's origin to the question on the island).
// A lecture rarely opens with its question: BM_SpeechEndToQuestionOnIslandAfterEarlierSpeech
// asks it after 30 s of earlier short lines (too short to be asked about), so the transcriber
// has ended several utterances first; its own_timing_line_s is what the saved transcript's
// "Speech end → question on screen" line reads.
// Needs the test build's engine stand-in: configure with -DQUORB_TESTS=ON -DQUORB_BENCH=ON.
//     build/bench/LectureSessionLatencyBench
// The earlier lines are spoken once with espeak-ng and sox into the build folder.
#include "PrivateSoundServer.h"
#include "SessionRig.h"
#include "SpeechTranscriber.h"
#include "WavFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using namespace quorb;
using namespace quorb::lecture;

namespace {

QString recordingPath() {
    return QDir(QStringLiteral(QUORB_LECTURE_AUDIO_FIXTURES))
        .filePath(QStringLiteral("capital-of-france.wav"));
}

// Thirty seconds of short lines, one every five seconds, spoken by espeak-ng at 16 kHz; made
// once into the build folder. Empty when it cannot be made. The recognizer hears each as at
// most three words, none a question.
AudioBuffer earlierSpeech() {
    const QString path =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("earlier-lines.wav"));
    if (!QFile::exists(path)) {
        const QString script = QStringLiteral(
            "set -e; work=$(mktemp -d); trap 'rm -rf \"$work\"' EXIT; parts=(); n=0; "
            "for line in 'Right.' 'Yes.' 'Alright.' 'Okay.' 'Thank you.' 'Right.'; do "
            "n=$((n+1)); "
            "espeak-ng -v en-us -w \"$work/raw$n.wav\" -- \"$line\"; "
            "sox -V1 \"$work/raw$n.wav\" -r 16000 -c 1 -b 16 \"$work/part$n.wav\" pad 0.5 0 "
            "trim 0 5 pad 0 5 trim 0 5; parts+=(\"$work/part$n.wav\"); done; "
            "sox -V1 \"${parts[@]}\" \"$1\"");
        QProcess::execute(QStringLiteral("bash"),
                          {QStringLiteral("-c"), script, QStringLiteral("bash"), path});
    }
    return QFile::exists(path) ? WavFile::read(path) : AudioBuffer{};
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

// The private sound server whose null sink's monitor is the default input; made in main, before
// the microphone first asks for a server.
std::unique_ptr<sound::PrivateSoundServer>& soundServer() {
    static std::unique_ptr<sound::PrivateSoundServer> server;
    return server;
}

// One listening session per iteration, from the end of the spoken question to the question on
// the island. `throughSoundServer`: the recording is played into the default input while the
// session captures it; otherwise the recording itself is the microphone.
// `lead`: audio heard before the question (none when empty); the question follows it at once.
void speechEndToIsland(benchmark::State& state, bool throughSoundServer,
                       const AudioBuffer& lead = {}) {
#ifndef QUORB_LECTURE_TOOL_FIXTURE
    (void)throughSoundServer;
    (void)lead;
    state.SkipWithError("configure with -DQUORB_TESTS=ON for the engine stand-in");
    return;
#else
    if (throughSoundServer && (!soundServer() || !soundServer()->problem().empty())) {
        state.SkipWithError("no private sound server (pulseaudio, pactl and paplay)");
        return;
    }
    const AudioBuffer question = WavFile::read(recordingPath());
    if (lead.format.isValid() && lead.format != question.format) {
        state.SkipWithError("the earlier lines are not in the question's format");
        return;
    }
    const double leadSeconds =
        lead.format.isValid() ? double(lead.frameLength()) / lead.format.sampleRate : 0;
    AudioBuffer recording = question;
    if (lead.format.isValid())
        recording.data = lead.data + question.data;
    const AudioBuffer padded = withTrailingSilence(recording);
    const double end = leadSeconds + speechEnd(question);
    QTemporaryDir dir;
    const QString engineDir = dir.filePath(QStringLiteral("engine"));
    QDir().mkdir(engineDir);
    QFile::setPermissions(engineDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ClassStore store(dir.filePath(QStringLiteral("data")));
    double ownFigures = 0;
    // The microphone is the server's once it has listed its inputs, as the application's watch
    // of them finds them before a Listen.
    if (throughSoundServer)
        spin([] { return AudioCapture().input().format().isValid(); }, 10000);
    for (auto _ : state) {
        rig::RecordingIsland island;
        SessionServices services = rig::services(recordingPath(), FileAudioInput::Pace::realTime,
                                                 dir.filePath(QStringLiteral("transcript.md")));
        if (throughSoundServer) {
            services.makeCapture = [] { return std::make_unique<AudioCapture>(); };
        } else {
            services.makeCapture = [&] {
                return std::make_unique<AudioCapture>(
                    std::make_unique<FileAudioInput>(padded, FileAudioInput::Pace::realTime));
            };
        }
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
        std::optional<QDateTime> audioStart = session.captureStartedAt();
        std::unique_ptr<QProcess> player;
        if (throughSoundServer) {
            // The question starts once the capture runs, as a teacher speaks into a lecture.
            spin([] { return false; }, 500);
            player = soundServer()->startPlaying(recordingPath());
            if (!player->waitForStarted(5000)) {
                state.SkipWithError("paplay did not start");
                return;
            }
            audioStart = QDateTime::currentDateTimeUtc();
        }
        if (!spin([&] { return !island.questions.isEmpty(); }, 30000 + int(leadSeconds * 1000)) ||
            !audioStart) {
            state.SkipWithError("the question never reached the island");
            return;
        }
        if (island.firstShownAt < audioStart->addMSecs(qRound64(leadSeconds * 1000))) {
            state.SkipWithError("an earlier line was taken for the question");
            return;
        }
        const QDateTime spokenEnd = audioStart->addMSecs(qRound64(end * 1000));
        state.SetIterationTime(double(spokenEnd.msecsTo(island.firstShownAt)) / 1000);
        // What the session's own timing line says of the same question, once it is recorded.
        spin([&] { return session.latency().count(QStringLiteral("question")) > 0; }, 10000);
        ownFigures += session.latency().median(QStringLiteral("question")).value_or(0);
        if (player)
            player->waitForFinished(20000);
        bool stopped = false;
        auto stopping = stopSession(&session, &stopped);
        spin([&] { return stopped; }, 30000);
    }
    state.counters["speech_end_s"] = end;
    state.counters["own_timing_line_s"] =
        benchmark::Counter(ownFigures, benchmark::Counter::kAvgIterations);
#endif
}

void BM_SpeechEndToQuestionOnIsland(benchmark::State& state) {
    speechEndToIsland(state, false);
}
BENCHMARK(BM_SpeechEndToQuestionOnIsland)
    ->Iterations(1)
    ->Repetitions(10)
    ->UseManualTime()
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// The question 30 s into the lecture, after earlier lines.
void BM_SpeechEndToQuestionOnIslandAfterEarlierSpeech(benchmark::State& state) {
    static const AudioBuffer lead = earlierSpeech();
    if (!lead.format.isValid()) {
        state.SkipWithError("espeak-ng and sox are needed to speak the earlier lines");
        return;
    }
    speechEndToIsland(state, false, lead);
}
BENCHMARK(BM_SpeechEndToQuestionOnIslandAfterEarlierSpeech)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// Where users are: a sound server's input captured at its own rate (48 kHz), goal <= 1.0 s.
void BM_SpeechEndToQuestionOnIslandThroughSoundServer(benchmark::State& state) {
    speechEndToIsland(state, true);
}
BENCHMARK(BM_SpeechEndToQuestionOnIslandThroughSoundServer)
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
    // Before the microphone first talks to a sound server in this process.
    soundServer() = std::make_unique<sound::PrivateSoundServer>();
    if (soundServer()->problem().empty())
        qputenv("PULSE_SERVER", soundServer()->server().toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    soundServer().reset();
    return 0;
}
