// The on-device diarizer on synthetic speech: two espeak-ng voices taking turns for two minutes,
// and one voice alone for one minute. Reports the diarization error rate (missed speech, false
// alarm and speaker confusion over the scored reference speech, with a 0.25 s collar around
// every true turn boundary) and the cost per minute of audio. Baseline: the cepstrum front end
// alone, which any voiceprint of this kind pays. Run from a Release build on one core:
//     taskset -c 0 build/bench/DiarizationBench
// The recordings are made once with espeak-ng and sox into the build folder.
#include "LocalDiarizationRuntime.h"
#include "MfccFrontEnd.h"
#include "OnDeviceDiarizer.h"
#include "WavFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <mutex>
#include <set>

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

// Makes (once) and reads a recording of the fixture's turns: `seconds` long, of `speakers`.
Fixture voices(const QString& name, int seconds, const QString& speakers) {
    const QDir dir(QCoreApplication::applicationDirPath());
    const QString wav = dir.filePath(name + QStringLiteral(".wav"));
    const QString ref = dir.filePath(name + QStringLiteral(".ref"));
    const QDir fixtures(QStringLiteral(QUORB_LECTURE_AUDIO_FIXTURES));
    if (!QFile::exists(wav) || !QFile::exists(ref)) {
        QProcess::execute(fixtures.filePath(QStringLiteral("make-voices.sh")),
                          {fixtures.filePath(QStringLiteral("two-voices.turns")), wav, ref,
                           QString::number(seconds), speakers});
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
        auto diarizer = std::make_shared<OnDeviceDiarizer>();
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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
