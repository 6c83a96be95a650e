// From a one-shot tool's start to its result, through the process runner and its supervisor:
// a tool that prints and exits, and the same tool leaving a child behind that ignores SIGTERM
// and keeps the tool's output open (the baseline is the first, in the same run). The result
// must not wait for what the tool left behind: that is stopped in the background.
//     build/bench/ToolEndBench
#include "CLI/ProcessRunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

using namespace quorb;
using namespace quorb::lecture;

namespace {

void runTool(benchmark::State& state, const QString& script) {
    QTemporaryDir folder;
    const EnvironmentMap environment{{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto run = ProcessRunner::run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script},
                                      std::nullopt, environment, folder.path(), 30);
        const QString output = QCoro::waitFor(run);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (output != QStringLiteral("done\n"))
            state.SkipWithError("the tool's output was not whole");
    }
}

void BM_ToolEnd(benchmark::State& state) {
    runTool(state, QStringLiteral("echo done"));
}

void BM_ToolEndLeavingAChildThatIgnoresSigterm(benchmark::State& state) {
    runTool(state, QStringLiteral("trap '' TERM; sleep 30 & echo done"));
}

BENCHMARK(BM_ToolEnd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ToolEndLeavingAChildThatIgnoresSigterm)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
