// The on-device diarizer on synthetic speech: two espeak-ng voices taking turns for two minutes,
// and one voice alone for one minute. Reports the diarization error rate (missed speech, false
// alarm and speaker confusion over the scored reference speech, with a 0.25 s collar around
// every true turn boundary) and the cost per minute of audio. Baseline: the cepstrum front end
// alone, which any voiceprint of this kind pays. Run from a Release build on one core:
//     taskset -c 0 build/bench/DiarizationBench
// The recordings are made once with espeak-ng and sox into the build folder.
//
// BM_SessionLabelsLongTurns scores what the user reads instead: the speaker labels of the
// transcript lines of a whole listening session (the recognizer's line times, the diarizer, the
// speaker timeline and directory), over the two voices' turns played twice (about 4.3 minutes,
// 54 turns; with 1.5 s after each turn, about 5 minutes), fed at real time: faster, a loaded
// machine's recognizer falls behind and drops audio, which is not what is measured here. Its DER
// takes each line's audio range with its label's name as the found speaker ("Unknown" finds none);
// lines_right_pct is the share of lines whose label is the true speaker at the line's middle. Run
// it alone, from a Release build:
//     build/bench/DiarizationBench --benchmark_filter=SessionLabels
//
// BM_SessionLiveLabels scores the labels the transcript window shows while the lecture runs,
// before the stop relabels everything (see there).
#include "AudioCapture.h"
#include "LectureSession.h"
#include "LocalDiarizationRuntime.h"
#include "MfccFrontEnd.h"
#include "OnDeviceDiarizer.h"
#include "SessionRig.h"
#include "SpeechTranscriber.h"
#include "TranscriptFeed.h"
#include "TranscriptSessionFeed.h"
#include "WavFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace quorb;
using namespace quorb::lecture;

namespace {

struct Turn {
    double start = 0;
    double end = 0;
    QString speaker;
};

struct Fixture {
    std::vector<float> samples;
    std::vector<Turn> truth;
};

// Makes (once) and reads a recording of the fixture's turns, `rounds` times over: `seconds`
// long (0: all of it), of `speakers`; `pause` (seconds, when above 0) replaces the silence after
// each turn.
Fixture voices(const QString& name, int seconds, const QString& speakers, int rounds = 1,
               double pause = 0) {
    const QDir dir(QCoreApplication::applicationDirPath());
    const QString wav = dir.filePath(name + QStringLiteral(".wav"));
    const QString ref = dir.filePath(name + QStringLiteral(".ref"));
    const QDir fixtures(QStringLiteral(QUORB_LECTURE_AUDIO_FIXTURES));
    if (!QFile::exists(wav) || !QFile::exists(ref)) {
        QFile original(fixtures.filePath(QStringLiteral("two-voices.turns")));
        QTemporaryFile turns;
        if (original.open(QIODevice::ReadOnly) && turns.open()) {
            QByteArray once = original.readAll();
            if (pause > 0) {
                QList<QByteArray> lines = once.split('\n');
                for (QByteArray& line : lines) {
                    QList<QByteArray> fields = line.split(' ');
                    if (fields.size() > 2 && !line.startsWith('#')) {
                        fields[1] = QByteArray::number(pause);
                        line = fields.join(' ');
                    }
                }
                once = lines.join('\n');
            }
            for (int round = 0; round < rounds; ++round)
                turns.write(once);
            turns.flush();
        }
        QProcess::execute(fixtures.filePath(QStringLiteral("make-voices.sh")),
                          {turns.fileName(), wav, ref, QString::number(seconds), speakers});
    }
    Fixture out;
    if (!QFile::exists(wav))
        return out;
    out.samples = WavFile::read(wav).toFloat();
    QFile file(ref);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            const auto parts = line.split(' ');
            if (parts.size() == 3)
                out.truth.push_back(
                    {parts[0].toDouble(), parts[1].toDouble(), QString::fromUtf8(parts[2])});
        }
    }
    return out;
}

struct Errors {
    double scored = 0; // reference speech outside the collars
    double missed = 0;
    double falseAlarm = 0;
    double confusion = 0;
    double rate() const { return scored > 0 ? (missed + falseAlarm + confusion) / scored : 0; }
};

// Scored on a 10 ms grid; each found speaker is mapped to at most one true speaker, greedily by
// the time they share.
Errors diarizationErrors(const std::vector<Turn>& truth, const std::vector<DiarizedSpan>& found,
                         double length, double collar = 0.25) {
    const double step = 0.01;
    const int frames = int(length / step);
    auto speakerAt = [](const auto& list, double t, auto name) -> QString {
        for (const auto& item : list)
            if (t >= item.start && t < item.end)
                return name(item);
        return {};
    };
    auto truthAt = [&](double t) {
        return speakerAt(truth, t, [](const Turn& x) { return x.speaker; });
    };
    auto foundAt = [&](double t) {
        return speakerAt(found, t, [](const DiarizedSpan& x) { return x.clusterID; });
    };
    auto inCollar = [&](double t) {
        for (const Turn& turn : truth)
            if (std::abs(t - turn.start) < collar || std::abs(t - turn.end) < collar)
                return true;
        return false;
    };
    std::map<std::pair<QString, QString>, double> shared;
    std::vector<std::pair<QString, QString>> scoredFrames;
    for (int i = 0; i < frames; ++i) {
        const double t = (i + 0.5) * step;
        if (inCollar(t))
            continue;
        const QString r = truthAt(t), h = foundAt(t);
        scoredFrames.push_back({r, h});
        if (!r.isEmpty() && !h.isEmpty())
            shared[{h, r}] += step;
    }
    std::vector<std::pair<double, std::pair<QString, QString>>> pairs;
    for (const auto& [key, time] : shared)
        pairs.push_back({time, key});
    std::sort(pairs.begin(), pairs.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    std::map<QString, QString> mapping;
    std::set<QString> taken;
    for (const auto& [time, key] : pairs) {
        if (mapping.count(key.first) || taken.count(key.second))
            continue;
        mapping[key.first] = key.second;
        taken.insert(key.second);
    }
    Errors e;
    for (const auto& [r, h] : scoredFrames) {
        if (!r.isEmpty())
            e.scored += step;
        if (!r.isEmpty() && h.isEmpty())
            e.missed += step;
        else if (r.isEmpty() && !h.isEmpty())
            e.falseAlarm += step;
        else if (!r.isEmpty() && mapping[h] != r)
            e.confusion += step;
    }
    return e;
}

QCoro::Task<void> markDone(QCoro::Task<void> task, bool* done) {
    co_await std::move(task);
    *done = true;
}

// Runs the task to its end in an event loop.
void runInLoop(QCoro::Task<void> task) {
    bool done = false;
    auto runner = markDone(std::move(task), &done);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done)
            loop.quit();
    });
    poll.start(5);
    if (!done)
        loop.exec();
}

// The whole adapter over the local runtime: one-second pieces as the capture gives them, then
// finish(). CPU time of the process per minute of audio.
void diarize(benchmark::State& state, const Fixture& fixture) {
    if (fixture.samples.empty()) {
        state.SkipWithError("espeak-ng and sox are needed to make the recording");
        return;
    }
    const double seconds = double(fixture.samples.size()) / 16000.0;
    std::vector<DiarizedSpan> spans;
    double cpu = 0;
    for (auto _ : state) {
        spans.clear();
        // Handed over far faster than heard: no queue bound drops any of it.
        auto diarizer = std::make_shared<OnDeviceDiarizer>(nullptr, 1e6);
        std::mutex mutex;
        diarizer->setOnUpdate([&](const DiarizationUpdate& update) {
            std::lock_guard lock(mutex);
            spans.insert(spans.end(), update.spans.begin(), update.spans.end());
        });
        runInLoop(diarizer->prepare());
        const std::clock_t start = std::clock();
        for (std::size_t i = 0; i < fixture.samples.size(); i += 16000) {
            const auto end = std::min(fixture.samples.size(), i + 16000);
            diarizer->append(std::vector<float>(fixture.samples.begin() + long(i),
                                                fixture.samples.begin() + long(end)));
        }
        runInLoop(diarizer->finish());
        cpu = double(std::clock() - start) / CLOCKS_PER_SEC;
    }
    const Errors e = diarizationErrors(fixture.truth, spans, seconds);
    std::set<QString> speakers;
    int withVoiceprint = 0;
    for (const auto& span : spans) {
        speakers.insert(span.clusterID);
        withVoiceprint += span.embedding ? 1 : 0;
    }
    state.counters["audio_s"] = seconds;
    state.counters["DER_pct"] = 100 * e.rate();
    state.counters["missed_pct"] = e.scored > 0 ? 100 * e.missed / e.scored : 0;
    state.counters["false_alarm_pct"] = e.scored > 0 ? 100 * e.falseAlarm / e.scored : 0;
    state.counters["confusion_pct"] = e.scored > 0 ? 100 * e.confusion / e.scored : 0;
    state.counters["speakers"] = double(speakers.size());
    state.counters["spans"] = double(spans.size());
    state.counters["voiceprints"] = withVoiceprint;
    state.counters["cpu_s_per_audio_min"] = cpu / seconds * 60;
    state.counters["pct_of_real_time"] = 100 * cpu / seconds;
}

void BM_DiarizerTwoVoices(benchmark::State& state) {
    static const Fixture fixture = voices(QStringLiteral("two-voices"), 120, QStringLiteral("AB"));
    diarize(state, fixture);
}
BENCHMARK(BM_DiarizerTwoVoices)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_DiarizerOneVoice(benchmark::State& state) {
    static const Fixture fixture = voices(QStringLiteral("one-voice"), 60, QStringLiteral("A"));
    diarize(state, fixture);
}
BENCHMARK(BM_DiarizerOneVoice)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Baseline: the cepstra alone, in the same one-second pieces.
void BM_CepstraOnly(benchmark::State& state) {
    static const Fixture fixture = voices(QStringLiteral("two-voices"), 120, QStringLiteral("AB"));
    if (fixture.samples.empty()) {
        state.SkipWithError("espeak-ng and sox are needed to make the recording");
        return;
    }
    const double seconds = double(fixture.samples.size()) / 16000.0;
    double cpu = 0;
    for (auto _ : state) {
        MfccFrontEnd frontEnd;
        const std::clock_t start = std::clock();
        for (std::size_t i = 0; i < fixture.samples.size(); i += 16000) {
            const auto end = std::min(fixture.samples.size(), i + 16000);
            benchmark::DoNotOptimize(frontEnd.process(std::vector<float>(
                fixture.samples.begin() + long(i), fixture.samples.begin() + long(end))));
        }
        cpu = double(std::clock() - start) / CLOCKS_PER_SEC;
    }
    state.counters["cpu_s_per_audio_min"] = cpu / seconds * 60;
    state.counters["pct_of_real_time"] = 100 * cpu / seconds;
}
BENCHMARK(BM_CepstraOnly)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// A recording played as the microphone at `speed` times its own pace.
class PacedInput : public AudioInput {
public:
    PacedInput(AudioBuffer recording, double speed, std::shared_ptr<std::atomic<bool>> done)
        : m_recording(std::move(recording))
        , m_speed(speed)
        , m_done(std::move(done)) {}
    ~PacedInput() override { stop(); }
    AudioFormat format() const override { return m_recording.format; }
    void start(qsizetype frames, Sink sink) override {
        m_thread = std::thread([this, frames, sink = std::move(sink)] {
            using clock = std::chrono::steady_clock;
            const auto begin = clock::now();
            for (qsizetype first = 0; first + frames <= m_recording.frameLength();
                 first += frames) {
                const auto due =
                    begin +
                    std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(
                        double(first + frames) / m_recording.format.sampleRate / m_speed));
                std::unique_lock lock(m_mutex);
                if (m_wake.wait_until(lock, due, [this] { return m_stopping; }))
                    return;
                lock.unlock();
                sink(m_recording.slice(first, frames));
            }
            m_done->store(true);
        });
    }
    void stop() override {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    AudioBuffer m_recording;
    double m_speed;
    std::shared_ptr<std::atomic<bool>> m_done;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
};

// Answers nothing: the questions of the turns are not what is measured here.
class SilentAnswerer : public Answerer {
public:
    AnswerStream streamJSON(const QString&, const QString&) override {
        auto [stream, writer] = AnswerStream::create();
        writer.finish();
        return std::move(stream);
    }
    QCoro::Task<QString> complete(QString, QString, int, CancelToken) override {
        co_return QString();
    }
};

QCoro::Task<void> startListening(LectureSession* session) {
    co_await session->start();
}

QCoro::Task<void> stopListening(LectureSession* session) {
    co_await session->stop(false);
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// A whole listening session over `recording`, played as the microphone at its own pace, with
// the real recognizer and diarizer; then stopped. The transcript's lines, none when the recording
// was not played to its end. The rows go to `feed` when one is given.
std::optional<QList<Segment>> listenTo(const AudioBuffer& recording,
                                       std::shared_ptr<SessionFeed> feed) {
    const double seconds = double(recording.frameLength()) / recording.format.sampleRate;
    QTemporaryDir dir;
    ClassStore store(dir.filePath(QStringLiteral("data")));
    rig::RecordingIsland island;
    auto diarizer = std::make_shared<OnDeviceDiarizer>();
    const auto played = std::make_shared<std::atomic<bool>>(false);
    SessionServices services;
    services.makeCapture = [&recording, played] {
        return std::make_unique<AudioCapture>(std::make_unique<PacedInput>(recording, 1.0, played));
    };
    services.speakerDetection = [] { return true; };
    services.feed = std::move(feed);
    LectureSession session(
        store, island, diarizer.get(),
        [](const QString&) { return std::make_shared<SilentAnswerer>(); }, services);
    runInLoop(startListening(&session));
    // The stop then waits for what the recognizer and the diarizer still hold.
    const bool heard = spinUntil([&] { return played->load(); }, int(seconds * 1000) + 120000);
    runInLoop(stopListening(&session));
    if (!heard)
        return std::nullopt;
    return session.buffer().segments();
}

// The speaker labels of a whole session's transcript lines against the true turns. Argument:
// the silence after each turn in milliseconds (0: the fixture's own, 0.5 to 0.8 s, which the
// recognizer mostly hears as one line running on into the next turn).
void BM_SessionLabelsLongTurns(benchmark::State& state) {
    const int pauseMs = int(state.range(0));
    const Fixture fixture =
        pauseMs > 0 ? voices(QStringLiteral("two-voices-twice-%1ms").arg(pauseMs), 0,
                             QStringLiteral("AB"), 2, pauseMs / 1000.0)
                    : voices(QStringLiteral("two-voices-twice"), 0, QStringLiteral("AB"), 2);
    if (fixture.samples.empty() || fixture.truth.empty()) {
        state.SkipWithError("espeak-ng and sox are needed to make the recording");
        return;
    }
    const double seconds = double(fixture.samples.size()) / 16000.0;
    // Two seconds of silence after the last turn, as a microphone goes on.
    std::vector<float> padded = fixture.samples;
    padded.resize(padded.size() + 32000, 0.0f);
    const AudioBuffer recording = AudioBuffer::fromFloat(16000, 1, padded);
    QList<Segment> lines;
    for (auto _ : state) {
        const auto heard = listenTo(recording, nullptr);
        if (!heard) {
            state.SkipWithError("the recording was not played to its end");
            return;
        }
        lines = *heard;
    }
    std::vector<DiarizedSpan> found;
    for (const Segment& line : lines) {
        if (line.speaker.name == QStringLiteral("Unknown"))
            continue;
        DiarizedSpan span;
        span.start = line.audioStart;
        span.end = line.audioEnd;
        span.clusterID = line.speaker.name;
        found.push_back(span);
    }
    const Errors e = diarizationErrors(fixture.truth, found, seconds);
    // The line's label against the speaker at its middle, through the same one-to-one mapping.
    std::map<std::pair<QString, QString>, double> shared;
    for (const Segment& line : lines) {
        const double middle = (line.audioStart + line.audioEnd) / 2;
        for (const Turn& turn : fixture.truth)
            if (middle >= turn.start && middle < turn.end)
                shared[{line.speaker.name, turn.speaker}] += line.audioEnd - line.audioStart;
    }
    std::vector<std::pair<double, std::pair<QString, QString>>> pairs;
    for (const auto& [key, time] : shared)
        if (key.first != QStringLiteral("Unknown"))
            pairs.push_back({time, key});
    std::sort(pairs.begin(), pairs.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    std::map<QString, QString> mapping;
    std::set<QString> taken;
    for (const auto& [time, key] : pairs) {
        if (mapping.count(key.first) || taken.count(key.second))
            continue;
        mapping[key.first] = key.second;
        taken.insert(key.second);
    }
    int right = 0;
    int unknown = 0;
    for (const Segment& line : lines) {
        const double middle = (line.audioStart + line.audioEnd) / 2;
        unknown += line.speaker.name == QStringLiteral("Unknown") ? 1 : 0;
        for (const Turn& turn : fixture.truth)
            if (middle >= turn.start && middle < turn.end && mapping.count(line.speaker.name) &&
                mapping[line.speaker.name] == turn.speaker)
                ++right;
    }
    state.counters["audio_s"] = seconds;
    state.counters["turns"] = double(fixture.truth.size());
    state.counters["lines"] = double(lines.size());
    state.counters["DER_pct"] = 100 * e.rate();
    state.counters["missed_pct"] = e.scored > 0 ? 100 * e.missed / e.scored : 0;
    state.counters["false_alarm_pct"] = e.scored > 0 ? 100 * e.falseAlarm / e.scored : 0;
    state.counters["confusion_pct"] = e.scored > 0 ? 100 * e.confusion / e.scored : 0;
    state.counters["lines_right_pct"] = lines.isEmpty() ? 0 : 100.0 * right / double(lines.size());
    state.counters["lines_unknown"] = unknown;
}
BENCHMARK(BM_SessionLabelsLongTurns)
    ->Arg(0)
    ->Arg(1500)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// What the transcript window shows while the lecture runs: the speaker of each row as the feed
// has it 5 s after the row appeared (rows relabel as the diarizer settles), over the fixture's
// turns once, with the given silence after each turn (milliseconds). labelled_5s_pct is the
// share of rows that then carry a speaker's label rather than "Unknown"; labelled_on_appearing_pct
// the share labelled the moment the row appears (what the live transcript file gets);
// labelled_at_stop_pct the share once the stop has relabelled every row; label_delay_p50_s and
// _p90_s how long a labelled row waited for its first label. Seven seconds of silence follow the
// last turn, so every row is watched for 5 s before the stop. Run it alone, from a Release build:
//     build/bench/DiarizationBench --benchmark_filter=LiveLabels
//
// The transcript window's feed, filled by the session, with each row's speaker texts timed.
struct FeedWatch {
    struct Row {
        double appearedAt = 0;
        // Each speaker text the row showed and since when (seconds since listening started).
        std::vector<std::pair<double, QString>> shown;
    };

    FeedWatch() {
        QObject::connect(&feed, &TranscriptFeed::rowsReset, [this] {
            rows.clear();
            clock.start();
        });
        QObject::connect(&feed, &TranscriptFeed::rowAppended, [this](qint64 index) {
            const double now = elapsed();
            rows.push_back({now, {{now, feed.rows()[std::size_t(index)].speaker}}});
        });
        QObject::connect(&feed, &TranscriptFeed::rowChanged, [this](qint64 index) {
            const QString& speaker = feed.rows()[std::size_t(index)].speaker;
            auto& shown = rows[std::size_t(index)].shown;
            if (shown.back().second != speaker)
                shown.push_back({elapsed(), speaker});
        });
        QObject::connect(&feed, &TranscriptFeed::listeningChanged, [this] {
            if (!feed.listening())
                stoppedAt = elapsed();
        });
    }

    // The speaker text the row showed at `t`.
    static QString shownAt(const Row& row, double t) {
        QString text = row.shown.front().second;
        for (const auto& [since, speaker] : row.shown)
            if (since <= t)
                text = speaker;
        return text;
    }

    double elapsed() const { return double(clock.nsecsElapsed()) / 1e9; }

    TranscriptFeed feed;
    std::vector<Row> rows;
    double stoppedAt = 0;
    QElapsedTimer clock;
};

void BM_SessionLiveLabels(benchmark::State& state) {
    const int pauseMs = int(state.range(0));
    const Fixture fixture = voices(QStringLiteral("two-voices-once-%1ms").arg(pauseMs), 0,
                                   QStringLiteral("AB"), 1, pauseMs / 1000.0);
    if (fixture.samples.empty() || fixture.truth.empty()) {
        state.SkipWithError("espeak-ng and sox are needed to make the recording");
        return;
    }
    std::vector<float> padded = fixture.samples;
    padded.resize(padded.size() + 7 * 16000, 0.0f);
    const AudioBuffer recording = AudioBuffer::fromFloat(16000, 1, padded);
    const QString unknown = QStringLiteral("Unknown");
    const double after = 5;
    int watched = 0;
    int labelled = 0;
    int labelledOnAppearing = 0;
    int labelledAtStop = 0;
    std::vector<double> delays;
    std::size_t rows = 0;
    for (auto _ : state) {
        FeedWatch watch;
        if (!listenTo(recording, std::make_shared<TranscriptSessionFeed>(watch.feed))) {
            state.SkipWithError("the recording was not played to its end");
            return;
        }
        rows = watch.rows.size();
        for (const FeedWatch::Row& row : watch.rows) {
            const auto first =
                std::find_if(row.shown.begin(), row.shown.end(),
                             [&](const auto& shown) { return shown.second != unknown; });
            if (first != row.shown.end())
                delays.push_back(first->first - row.appearedAt);
            labelledAtStop += row.shown.back().second != unknown ? 1 : 0;
            if (row.appearedAt + after > watch.stoppedAt)
                continue;
            ++watched;
            labelledOnAppearing += row.shown.front().second != unknown ? 1 : 0;
            labelled += FeedWatch::shownAt(row, row.appearedAt + after) != unknown ? 1 : 0;
        }
    }
    std::sort(delays.begin(), delays.end());
    const auto percentile = [&delays](double p) {
        return delays.empty() ? -1.0 : delays[std::size_t(p * double(delays.size() - 1))];
    };
    state.counters["turns"] = double(fixture.truth.size());
    state.counters["rows"] = double(rows);
    state.counters["rows_watched"] = watched;
    state.counters["labelled_5s_pct"] = watched ? 100.0 * labelled / watched : 0;
    state.counters["labelled_on_appearing_pct"] =
        watched ? 100.0 * labelledOnAppearing / watched : 0;
    state.counters["labelled_at_stop_pct"] = rows ? 100.0 * labelledAtStop / double(rows) : 0;
    state.counters["label_delay_p50_s"] = percentile(0.5);
    state.counters["label_delay_p90_s"] = percentile(0.9);
}
BENCHMARK(BM_SessionLiveLabels)
    ->Arg(1500)
    ->Arg(600)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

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
