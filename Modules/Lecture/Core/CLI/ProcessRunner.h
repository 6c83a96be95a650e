#pragma once

#include "CLI/CLIEnvironment.h"
#include "Cancellation.h"
#include "TembrelError.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace quorb::lecture {

// Makes a write to a pipe whose reader has gone fail with an error instead of ending the
// application. Idempotent.
void ignoreSIGPIPE();

namespace ProcessRunner {

// What a tool may print: the whole output of one run (or one turn of the persistent process),
// and one line. Past either the child is ended and the request fails.
inline constexpr qsizetype maxOutputBytes = 16 * 1024 * 1024;
inline constexpr qsizetype maxLineBytes = 1024 * 1024;
TembrelError outputTooLarge();
TembrelError lineTooLong();
// Whether `error` is one of the two above: the tool printed too much, whatever its flags.
bool isOverflow(const TembrelError& error);

// Runs a command-line tool once, to its end: `stdinText` is written then standard input is
// closed (closed at once when absent). Returns the whole standard output, untrimmed.
// Throws `TembrelError::cliFailed` ("could not launch: …", "exit <status>: <stderr tail>") or
// `TembrelError::timeout` when the child outlives `timeout` seconds, `outputTooLarge()` when it
// prints more than `maxOutputBytes`, `lineTooLong()` when a line of it (the last one too, without
// its line feed) passes `maxLine` bytes (0: lines of any length). Cancelling `cancel` stops the
// child; the call still ends by its exit (normally "exit 15: …").
QCoro::Task<QString> run(QString executable, QStringList arguments,
                         std::optional<QString> stdinText, EnvironmentMap environment,
                         QString workingDirectory, double timeout, CancelToken cancel = {},
                         qsizetype maxLine = maxLineBytes);

} // namespace ProcessRunner

} // namespace quorb::lecture
