#pragma once

#include "CLI/CLIEnvironment.h"
#include "Cancellation.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace quorb::lecture {

// Makes a write to a pipe whose reader has gone fail with an error instead of ending the
// application. Idempotent.
void ignoreSIGPIPE();

namespace ProcessRunner {

// Runs a command-line tool once, to its end: `stdinText` is written then standard input is
// closed (closed at once when absent). Returns the whole standard output, untrimmed.
// Throws `TembrelError::cliFailed` ("could not launch: …", "exit <status>: <stderr tail>") or
// `TembrelError::timeout` when the child outlives `timeout` seconds. Cancelling `cancel` stops
// the child; the call still ends by its exit (normally "exit 15: …").
QCoro::Task<QString> run(QString executable, QStringList arguments,
                         std::optional<QString> stdinText, EnvironmentMap environment,
                         QString workingDirectory, double timeout, CancelToken cancel = {});

} // namespace ProcessRunner

} // namespace quorb::lecture
