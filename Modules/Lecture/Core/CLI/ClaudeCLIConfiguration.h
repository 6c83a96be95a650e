#pragma once

#include "CLI/CLIEnvironment.h"
#include "ContinuousClock.h"

#include <QString>

#include <functional>
#include <optional>

namespace quorb::lecture {

// What a claude answerer is built with. The closures are asked afresh at each use, so changed
// settings reach the next process or run.
struct ClaudeCLIConfiguration {
    // The claude executable, looked up at every process start and one-shot run.
    std::function<std::optional<QString>()> resolveExecutable;
    // The model of the persistent process, read at every turn.
    std::function<QString()> model;
    // The model of one-shot runs.
    std::function<QString()> summaryModel;
    // Where every child runs; refused unless it is private (see EngineFolder).
    QString workingDirectory;
    std::function<EnvironmentMap()> environment = &CLIEnvironment::defaultEnvironment;
    double turnTimeout = 30;
    double oneShotTimeout = 150;
    int recycleAfterTurns = 12;
    std::function<void(const QString&)> log = [](const QString&) {};
    // The lane; lines about it begin with "[" + name + "] ".
    QString name;
    bool warmUpTurn = true;
    // The waits of turn time-outs and of the warm-up check.
    SleepFn sleep = ContinuousClock::sleeper();
};

} // namespace quorb::lecture
