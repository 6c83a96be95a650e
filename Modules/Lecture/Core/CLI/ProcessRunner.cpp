#include "ProcessRunner.h"

#include "AwaitSignal.h"
#include "CLI/LockedData.h"
#include "CLI/ProcessBox.h"
#include "TembrelError.h"
#include "UserCharacters.h"

#include <QPointer>
#include <QTimer>

#include <cmath>
#include <csignal>
#include <limits>

namespace quorb::lecture {

void ignoreSIGPIPE() {
    ::signal(SIGPIPE, SIG_IGN);
}

namespace ProcessRunner {

namespace {

constexpr qsizetype stderrLimit = 4096;
constexpr int stderrTailCharacters = 300;

int timeoutMs(double seconds) {
    if (!(seconds > 0))
        return 0;
    const double ms = std::ceil(seconds * 1000.0);
    return ms >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                         : int(ms);
}

} // namespace

TembrelError outputTooLarge() {
    return TembrelError::cliFailed(QStringLiteral("its output passed 16 MiB"));
}

TembrelError lineTooLong() {
    return TembrelError::cliFailed(QStringLiteral("a line of its output passed 1 MiB"));
}

bool isOverflow(const TembrelError& error) {
    return error == outputTooLarge() || error == lineTooLong();
}

QCoro::Task<QString> run(QString executable, QStringList arguments,
                         std::optional<QString> stdinText, EnvironmentMap environment,
                         QString workingDirectory, double timeout, CancelToken cancel,
                         qsizetype maxLine) {
    ignoreSIGPIPE();

    ProcessBox box;
    QProcess& process = box.process();
    LockedData output;
    LockedData errors(stderrLimit);
    bool timedOut = false;
    std::optional<TembrelError> overflow;
    qsizetype lineBytes = 0; // of the line not yet ended by a line feed

    // The child's output is drained while it runs, so it never blocks on a full pipe; past a
    // bound it is dropped and the child ended.
    const auto takeOutput = [&] {
        const QByteArray bytes = process.readAllStandardOutput();
        if (overflow)
            return;
        if (output.size() + bytes.size() > maxOutputBytes)
            overflow = outputTooLarge();
        for (qsizetype at = 0; !overflow && maxLine > 0;) {
            const qsizetype lineEnd = bytes.indexOf('\n', at);
            lineBytes += (lineEnd < 0 ? bytes.size() : lineEnd) - at;
            if (lineBytes > maxLine)
                overflow = lineTooLong();
            if (lineEnd < 0)
                break;
            lineBytes = 0;
            at = lineEnd + 1;
        }
        if (overflow) {
            output.clear();
            box.stop();
            return;
        }
        output.append(bytes);
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &box, takeOutput);
    QObject::connect(&process, &QProcess::readyReadStandardError, &box,
                     [&] { errors.append(process.readAllStandardError()); });
    QObject::connect(&box, &ProcessBox::ended, &box, [&] {
        takeOutput();
        errors.append(process.readAllStandardError());
    });

    QTimer deadline;
    deadline.setSingleShot(true);
    // A coarse timer may fire up to 5% early, ending a run before its time is up.
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &box, [&] {
        if (box.isRunning()) {
            // Set before the stop, so the end is always seen as the time-out's.
            timedOut = true;
            box.stop();
        }
    });
    QObject::connect(cancel.notifier(), &CancelState::cancelled, &box, [&] {
        if (box.isRunning())
            box.stop();
    });

    box.start(executable, arguments, environment, workingDirectory);
    if (!box.hasEnded()) {
        deadline.start(timeoutMs(timeout));
        if (cancel.isCancelled())
            box.stop();
        // Qt writes as the pipe takes it and closes once all is written; a child that exits
        // without reading makes the write fail, which the exit then decides.
        if (stdinText)
            process.write(stdinText->toUtf8());
        process.closeWriteChannel();
    }

    if (!box.hasEnded()) {
        // Not `cancel`: a cancelled call still ends by the child's exit.
        const CancelToken never;
        co_await awaitSignal(&box, &ProcessBox::ended, never);
    }
    deadline.stop();

    if (box.launchFailed())
        throw TembrelError::cliFailed(QStringLiteral("could not launch: ") + box.launchError());
    if (overflow)
        throw *overflow;
    if (timedOut)
        throw TembrelError::timeout();
    if (box.status() != 0) {
        const QString tail =
            UserCharacters::last(UserCharacters::trimmed(errors.text()), stderrTailCharacters);
        throw TembrelError::cliFailed(QStringLiteral("exit ") + QString::number(box.status()) +
                                      QStringLiteral(": ") + tail);
    }
    co_return output.text();
}

} // namespace ProcessRunner

} // namespace quorb::lecture
