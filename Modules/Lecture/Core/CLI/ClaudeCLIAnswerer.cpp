/*
 * Answers questions through a long-lived child process that takes one message per turn, and
 * through separate one-shot runs. streamJSON returns a stream at once while runTurn takes the turn
 * lock, gets a process running, writes the message and waits on a gate; ingest and handle feed the
 * stream from the output, and finishTurn opens the gate. Turns and warm-up share the lock, while
 * complete runs without it. Late events are told apart by numbers: the process generation, the
 * attempt and the count of shutdowns. Resumed coroutines check the alive flag before they touch
 * members again.
 */
#include "ClaudeCLIAnswerer.h"

#include "AwaitSignal.h"
#include "CLI/ClaudeStream.h"
#include "CLI/EngineFolder.h"
#include "CLI/ProcessBox.h"
#include "CLI/ProcessRunner.h"
#include "TembrelError.h"
#include "UserCharacters.h"

namespace quorb::lecture {

using Level = ClaudeCLIArguments::Level;

namespace {

double now() {
    return ContinuousClock::now();
}

// Whole milliseconds from `from` to `to`, truncated.
qint64 ms(double from, double to) {
    return qint64((to - from) * 1000.0);
}

QCoro::Task<void> waitFor(std::shared_ptr<ClaudeTurnGate> gate) {
    // A gate may already be open here, as when the write in runTurn fails, and then there is no
    // signal left to wait for. The token below is never cancelled, so a waiter depends on someone
    // opening its gate.
    if (!gate->isOpen()) {
        const CancelToken never;
        co_await awaitSignal(gate.get(), &ClaudeTurnGate::opened, never);
    }
}

std::exception_ptr cancelled() {
    return std::make_exception_ptr(Cancelled{});
}

QString errorTypeName(const std::exception_ptr& error) {
    try {
        // Rethrowing is how the type behind the pointer is found; the log then shows a type name,
        // not the error's text.
        std::rethrow_exception(error);
    } catch (const TembrelError&) {
        return QStringLiteral("TembrelError");
    } catch (const Cancelled&) {
        return QStringLiteral("Cancelled");
    } catch (...) {
        return QStringLiteral("Error");
    }
}

} // namespace

void ClaudeTurnGate::open() {
    if (m_open)
        return;
    m_open = true;
    // The waiter resumes on a later turn of the event loop, as a continuation would: whatever
    // opened the gate finishes its own work first (the rest of a chunk of output, a shutdown).
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT opened(); }, Qt::QueuedConnection);
}

ClaudeCLIAnswerer::ClaudeCLIAnswerer(ClaudeCLIConfiguration configuration, QObject* parent)
    : QObject(parent)
    , m_config(std::move(configuration)) {
    // Writing to a tool that has died must fail, not end the application.
    ignoreSIGPIPE();
}

// The alive flag is cleared before the waits are cancelled and the gates opened, because the
// coroutines resumed by these steps read their own copy of the handle to learn that the members
// are gone.
ClaudeCLIAnswerer::~ClaudeCLIAnswerer() {
    *m_alive = false;
    m_stopWaits.cancel();
    m_oneShots.cancel();
    // Waiting coroutines resume, see that the answerer is gone and end their streams.
    auto waiters = std::move(m_waiters);
    m_waiters.clear();
    for (const auto& gate : waiters)
        gate->open();
    // The running turn's stream is not ended here: runTurn wakes, sees the cleared flag and fails
    // its own copy of the sink.
    if (auto gate = std::move(m_turnDone))
        gate->open();
    // The boxes are children: deleting them kills what still runs, at once.
}

QString ClaudeCLIAnswerer::lane() const {
    return u'[' + m_config.name + QStringLiteral("] ");
}

qint64 ClaudeCLIAnswerer::processId() const {
    return m_process && m_process->isRunning() ? m_process->pid() : 0;
}

QString ClaudeCLIAnswerer::warmUpText() {
    return QStringLiteral("LECTURE SUMMARY SO FAR:\n(none yet)\n\nRECENT TRANSCRIPT (context "
                          "only):\n(none)\n\nNEWEST SEGMENT(S):\nUnknown: (silence)");
}

// --- the process ---

void ClaudeCLIAnswerer::ensureRunning(const QString& system) {
    // A running process is reused only if both model and system text match the ones it was started
    // with, since both are given on its command line. The flag level is not part of the key, so a
    // changed level applies from the next start.
    const QString model = m_config.model();
    const QString key = model + QChar(1) + system;
    if (m_process && m_process->isRunning() && m_runningKey == key)
        return;
    // The old process goes before the checks below, so when one of them throws, m_process is null
    // and the next call starts from nothing.
    stopProcess();

    const std::optional<QString> executable = m_config.resolveExecutable();
    if (!executable)
        throw TembrelError::cliNotFound(QStringLiteral("claude"));
    if (auto problem = EngineFolder::problem(m_config.workingDirectory))
        throw TembrelError::cliFailed(*problem);

    const Level level = m_level;
    // Each launch gets its own number, which the handlers below capture; ingest and processEnded
    // ignore calls that carry an older one.
    const int generation = ++m_generation;
    // Shared with the handlers, so each process keeps writing to its own buffer after m_stderrTail
    // has moved on to a newer one.
    auto tail = std::make_shared<LockedData>(2048);
    m_stderrTail = tail;

    auto* box = new ProcessBox(this);
    QProcess* process = &box->process();
    connect(process, &QProcess::readyReadStandardOutput, this,
            [this, process, generation] { ingest(process->readAllStandardOutput(), generation); });
    connect(process, &QProcess::readyReadStandardError, this,
            [process, tail] { tail->append(process->readAllStandardError()); });
    box->start(*executable, ClaudeCLIArguments::persistent(model, system, level),
               m_config.environment(), m_config.workingDirectory);
    // The launch outcome is known once exec has happened; that takes a moment at most.
    if (!box->waitForLaunch(5000)) {
        const QString reason = box->launchFailed() ? box->launchError() : process->errorString();
        disconnect(box, nullptr, this, nullptr);
        disconnect(process, nullptr, this, nullptr);
        box->deleteLater();
        throw TembrelError::cliFailed(QStringLiteral("could not launch claude: ") + reason);
    }

    // The end of a process is noticed once its output is all in. Connected only now: a launch
    // that failed is not a process that ended.
    connect(box, &ProcessBox::ended, this, [this, box, process, tail, generation] {
        // Bytes may still be unread when the process ends. Both pipes are drained first, so a
        // result among them can finish the turn normally and processEnded sees the full error
        // text.
        ingest(process->readAllStandardOutput(), generation);
        tail->append(process->readAllStandardError());
        box->deleteLater();
        processEnded(generation);
    });
    m_process = box;
    m_spawnedAt = now();
    m_runningKey = key;
    m_turnsOnProcess = 0;
    // An unfinished line left by an earlier process must not be joined to the first line of this
    // one.
    m_lineBuffer.clear();
    log(lane() +
        QStringLiteral("started process (%1 flags)")
            .arg(level == Level::lean ? QStringLiteral("lean") : QStringLiteral("standard")));
}

// Ends the process but not the turn: callers with a turn in flight must also call finishTurn, or
// runTurn would keep waiting at its gate.
void ClaudeCLIAnswerer::stopProcess() {
    if (!m_process)
        return;
    // Raised first, so whatever still arrives from the old process fails the generation check.
    ++m_generation;
    ProcessBox* box = m_process;
    m_process = nullptr;
    disconnect(box, nullptr, this, nullptr);
    disconnect(&box->process(), nullptr, this, nullptr);
    box->process().closeWriteChannel();
    // The group stop escalates to SIGKILL, so a stuck tool never stays; the box goes with it.
    if (box->hasEnded()) {
        box->deleteLater();
    } else {
        connect(box, &ProcessBox::ended, box, &QObject::deleteLater);
        box->stop();
    }
    m_lineBuffer.clear();
}

void ClaudeCLIAnswerer::processEnded(int generation) {
    // An exit caused by stopProcess does not get past this check, so what follows deals with a
    // process that ended by itself.
    if (generation != m_generation)
        return;
    const QString tail = lastStderr().value_or(QStringLiteral("claude exited"));
    log(QStringLiteral("claude: process exited (") + UserCharacters::first(tail, 160) + u')');
    m_process = nullptr;
    // An exit before any turn has ever succeeded is blamed on the lean flags, and later starts use
    // the standard ones. After one success the level is left alone.
    if (m_level == Level::lean && m_turnsCompletedEver == 0) {
        m_level = Level::standard;
        log(QStringLiteral("claude: switching to standard flags"));
    }
    if (m_turnDone) {
        // Text already passed on cannot be taken back, so the stream fails. If none was sent, the
        // stream stays open and the flag tells runTurn to repeat the message on a fresh process.
        if (m_yieldedThisTurn) {
            if (m_sink)
                m_sink->fail(std::make_exception_ptr(TembrelError::cliFailed(tail)));
        } else {
            m_retryableFailure = true;
        }
        finishTurn();
    }
}

// The tail stays in place after its process has ended, until the next launch replaces it, so a
// failure can still be explained when m_process is null.
std::optional<QString> ClaudeCLIAnswerer::lastStderr() const {
    const QString text = UserCharacters::trimmed(m_stderrTail->text());
    if (text.isEmpty())
        return std::nullopt;
    return UserCharacters::last(text, 200);
}

void ClaudeCLIAnswerer::ingest(const QByteArray& bytes, int generation) {
    if (generation != m_generation)
        return;
    // Output between turns does not count towards the limit for a turn.
    if (m_turnDone)
        m_turnBytes += bytes.size();
    // Chunks end anywhere, so the rest of an unfinished line waits here: "ab\ncd" followed by
    // "e\n" gives the lines "ab" and "cde". Decoding whole lines also keeps a multi-byte character
    // intact when it is split between two chunks.
    m_lineBuffer.append(bytes);
    qsizetype end;
    while ((end = m_lineBuffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_lineBuffer.left(end);
        m_lineBuffer.remove(0, end + 1);
        handle(QString::fromUtf8(line));
        // A line may have stopped this process (a result that recycled it runs later, but a
        // stop by anyone else drops the rest).
        if (generation != m_generation)
            return;
    }
    // Checked after the lines are handled, so a turn whose result came in this chunk is already
    // finished and escapes the total limit. The line limit measures the unfinished rest and holds
    // between turns too.
    if (m_turnDone && m_turnBytes > ProcessRunner::maxOutputBytes)
        outputOverflow(ProcessRunner::outputTooLarge());
    else if (m_lineBuffer.size() > ProcessRunner::maxLineBytes)
        outputOverflow(ProcessRunner::lineTooLong());
}

void ClaudeCLIAnswerer::outputOverflow(const TembrelError& error) {
    log(lane() + QStringLiteral("stopping the process: ") + error.detail());
    stopProcess();
    if (m_turnDone) {
        // Not retried: a fresh process would most likely do the same.
        if (m_sink)
            m_sink->fail(std::make_exception_ptr(error));
        finishTurn();
    }
}

// --- turns ---

void ClaudeCLIAnswerer::handle(const QString& line) {
    const double at = now();
    // These marks only feed the log line at the end of runTurn; they do not steer the turn.
    if (m_turnDone) {
        if (!m_firstLineAt)
            m_firstLineAt = at;
        if (!m_firstEventAt && line.contains(QLatin1String("\"stream_event\"")))
            m_firstEventAt = at;
        if (!m_sawThinking && (line.contains(QLatin1String("\"thinking_delta\"")) ||
                               line.contains(QLatin1String("\"type\":\"thinking\""))))
            m_sawThinking = true;
    }
    // Done before the check for a waiting turn, so the ready message is logged even when the
    // process starts with no turn in flight.
    if (const auto model = ClaudeStream::initModel(line)) {
        const QString after = m_spawnedAt
                                  ? QStringLiteral(" %1 ms after spawn").arg(ms(*m_spawnedAt, at))
                                  : QString();
        log(lane() + QStringLiteral("CLI ready") + after + QStringLiteral(", model ") + *model);
    }
    const ClaudeStreamEvent event = ClaudeStream::parse(line);
    if (!m_turnDone)
        return; // nothing is waiting for it
    switch (event.kind) {
    case ClaudeStreamEvent::Kind::delta:
        if (!m_firstDeltaAt)
            m_firstDeltaAt = at;
        m_yieldedThisTurn = true;
        if (m_sink)
            m_sink->yield(event.text);
        break;
    case ClaudeStreamEvent::Kind::result:
        // An error result ends the stream but leaves the process running for the next turn. It is
        // not retried and does not count as a completed turn.
        if (event.isError) {
            if (m_sink)
                m_sink->fail(std::make_exception_ptr(
                    TembrelError::cliFailed(UserCharacters::first(event.text, 200))));
        } else {
            ++m_turnsCompletedEver;
            // If no delta came, the result's text is the whole answer and is sent now. After
            // deltas it is skipped, or the reader would get the answer twice.
            if (!m_yieldedThisTurn && !event.text.isEmpty()) {
                if (!m_firstDeltaAt)
                    m_firstDeltaAt = at;
                if (m_sink)
                    m_sink->yield(event.text);
            }
            if (m_sink)
                m_sink->finish();
        }
        finishTurn();
        break;
    case ClaudeStreamEvent::Kind::ignore:
        break;
    }
}

void ClaudeCLIAnswerer::finishTurn() {
    // Whoever ends a turn has finished its stream already.
    m_sink.reset();
    // Taking the gate out of the member ends the turn at once for handle and ingest, although
    // runTurn resumes only on a later pass of the event loop.
    if (auto gate = std::move(m_turnDone)) {
        m_turnDone = nullptr;
        gate->open();
    }
}

void ClaudeCLIAnswerer::turnTimedOut(int attempt) {
    // A timer may fire when its attempt is already over; the number keeps it from ending the retry
    // or a later turn.
    if (attempt != m_turnID || !m_turnDone)
        return;
    log(QStringLiteral("claude turn timed out after %1 s; restarting process")
            .arg(qint64(m_config.turnTimeout)));
    if (m_sink)
        m_sink->fail(std::make_exception_ptr(TembrelError::timeout()));
    // A process left running could still deliver this turn's answer, which would then be taken for
    // the answer to the next one. The retry flag stays unset, so the message is not sent again.
    stopProcess();
    finishTurn();
}

QCoro::Task<void> ClaudeCLIAnswerer::turnTimer(int attempt, CancelToken cancel) {
    // Copied before the wait, since the answerer may be gone when it ends.
    const auto alive = m_alive;
    const SleepFn sleep = m_config.sleep;
    const double seconds = m_config.turnTimeout;
    try {
        co_await sleep(seconds, cancel);
    } catch (...) {
        co_return; // cancelled: the attempt ended first
    }
    if (*alive && !cancel.isCancelled())
        turnTimedOut(attempt);
}

AnswerStream ClaudeCLIAnswerer::streamJSON(const QString& system, const QString& user) {
    return streamJSON(system, user, {});
}

AnswerStream ClaudeCLIAnswerer::streamJSON(const QString& system, const QString& user,
                                           const QList<ImageAttachment>& images) {
    auto [answer, sink] = AnswerStream::create();
    const CancelToken cancel;
    // Seen only by a turn still waiting for the lock.
    sink.onTermination([cancel] { cancel.cancel(); });
    // Not awaited, so it goes on after this function has returned; for that reason runTurn takes
    // its arguments by value.
    runTurn(system, user, images, sink, cancel);
    return std::move(answer);
}

QCoro::Task<void> ClaudeCLIAnswerer::runTurn(QString system, QString user,
                                             QList<ImageAttachment> images, AnswerSink sink,
                                             CancelToken cancel) {
    const auto alive = m_alive;
    // Noted before the wait for the lock: a different count afterwards means that a shutdown came
    // after this turn was asked for.
    const quint64 shutdowns = m_shutdowns;
    const bool granted = co_await acquire();
    // Without a grant the lock is not held, so this exit must not call release; the exits below
    // that still have a live answerer must.
    if (!*alive || !granted) {
        sink.fail(cancelled());
        co_return;
    }
    if (shutdowns != m_shutdowns) {
        // Asked before a shutdown that came while the lock was being handed over.
        sink.fail(cancelled());
        release();
        co_return;
    }
    // The reader left while the turn was queued, so the stream ends without an error and no
    // process is started for it.
    if (cancel.isCancelled()) {
        sink.finish();
        release();
        co_return;
    }
    const double t0 = now();
    try {
        ensureRunning(system);
    } catch (...) {
        sink.fail(std::current_exception());
        release();
        co_return;
    }

    // Allows two attempts in all: the first failure without output starts a fresh process and
    // clears this flag, and a second one fails the stream.
    bool mayRetry = true;
    for (;;) {
        const int attempt = ++m_turnID;
        // Everything belonging to one attempt is reset before the gate is set, because handle and
        // ingest start using it as soon as m_turnDone is there.
        m_sink = sink;
        m_yieldedThisTurn = false;
        m_turnBytes = 0;
        m_retryableFailure = false;
        m_firstDeltaAt.reset();
        m_firstLineAt.reset();
        m_firstEventAt.reset();
        m_sawThinking = false;
        const CancelToken timerCancel = m_stopWaits.child();
        turnTimer(attempt, timerCancel);

        const QByteArray message = ClaudeStream::userMessageLine(user, images).toUtf8();
        const auto gate = std::make_shared<ClaudeTurnGate>();
        // Set before the write, so that finishTurn has a gate to open if the write fails.
        m_turnDone = gate;
        m_writtenAt = now();
        if (m_process) {
            QProcess& process = m_process->process();
            // A dead process or a partly accepted message is treated like an exit before any
            // output, which leads to the retry.
            if (process.state() != QProcess::Running || process.write(message) != message.size()) {
                m_retryableFailure = true;
                stopProcess();
                finishTurn();
            }
        }
        // Opened through finishTurn by a result, an exit, an overflow, a timeout, a failed write
        // or a shutdown, or directly by the destructor. The checks below sort out which of these
        // needs more work.
        co_await waitFor(gate);
        timerCancel.cancel();
        if (!*alive) {
            sink.fail(cancelled());
            co_return;
        }
        if (shutdowns != m_shutdowns) {
            // The shutdown ended this turn's stream; nothing more runs for it.
            release();
            co_return;
        }
        // Success, an error result, a timeout, an overflow and an exit after some text all leave
        // the loop here, with their stream already ended.
        if (!m_retryableFailure)
            break;
        if (!mayRetry) {
            sink.fail(std::make_exception_ptr(
                TembrelError::cliFailed(lastStderr().value_or(QStringLiteral("claude exited")))));
            release();
            co_return;
        }
        log(QStringLiteral("claude turn failed before any output; retrying on a fresh process"));
        try {
            ensureRunning(system);
        } catch (...) {
            sink.fail(std::current_exception());
            release();
            co_return;
        }
        mayRetry = false;
    }

    // Counts turns of any outcome, not just good ones. A retry has set it back to zero through
    // ensureRunning, so it covers the newest process alone.
    ++m_turnsOnProcess;
    const double end = now();
    // The marks are measured from the write of the last attempt: written at 10.0 and first text at
    // 10.5 gives "500 ms". An event that did not occur shows as "n/a".
    const double base = m_writtenAt.value_or(t0);
    const auto mark = [base](const std::optional<double>& at) {
        return at ? QStringLiteral("%1 ms").arg(ms(base, *at)) : QStringLiteral("n/a");
    };
    log(lane() + QStringLiteral("turn %1 on this process: prompt %2 chars, waited %3 ms for the "
                                "lock/process, after write: first line %4, first API event %5, "
                                "first text %6, done %7 ms, thinking=%8")
                     .arg(m_turnsOnProcess)
                     .arg(UserCharacters::count(user))
                     .arg(ms(t0, base))
                     .arg(mark(m_firstLineAt), mark(m_firstEventAt), mark(m_firstDeltaAt))
                     .arg(ms(base, end))
                     .arg(m_sawThinking ? QStringLiteral("yes") : QStringLiteral("no")));
    // With a limit of 3, the third turn replaces the process. This happens while the lock is still
    // held, so the next turn cannot write to the old process and, with the same model and system
    // text, finds the new one already started.
    if (m_turnsOnProcess >= m_config.recycleAfterTurns) {
        log(lane() + QStringLiteral("recycling process after %1 turns").arg(m_turnsOnProcess));
        stopProcess();
        try {
            ensureRunning(system);
        } catch (...) {
            // The next turn tries again and reports it.
        }
    }
    release();
}

// Starts the process and checks after 1.5 seconds that it is still up. One that has exited gets a
// second start, which may use the standard flags because processEnded can lower the level in
// between; a second exit throws with the last error text.
QCoro::Task<void> ClaudeCLIAnswerer::warmUp(QString system) {
    const auto alive = m_alive;
    const quint64 shutdowns = m_shutdowns;
    if (!co_await acquire() || !*alive)
        throw Cancelled{};
    if (shutdowns != m_shutdowns) {
        release();
        throw Cancelled{};
    }
    for (int attempt = 0;; ++attempt) {
        try {
            ensureRunning(system);
        } catch (...) {
            release();
            throw;
        }
        const SleepFn sleep = m_config.sleep;
        const CancelToken wake = m_stopWaits;
        try {
            co_await sleep(1.5, wake);
        } catch (...) {
            // A cancelled wait ends at once; the check follows.
        }
        if (!*alive)
            throw Cancelled{};
        if (shutdowns != m_shutdowns) {
            release();
            throw Cancelled{};
        }
        if (m_process && m_process->isRunning()) {
            // Released before the warm-up turn, which needs the same lock and would otherwise wait
            // for it forever.
            release();
            if (m_config.warmUpTurn) {
                const double t0 = now();
                // The logger and the name are copied because the answerer may be deleted while the
                // stream is being read.
                const auto log = m_config.log;
                const QString name = lane();
                // The answer is read to its end and dropped. A failure is only logged, since the
                // process has already been seen running.
                AnswerStream stream = streamJSON(system, warmUpText());
                try {
                    while (co_await stream.next()) {
                    }
                    log(name + QStringLiteral("warm-up turn done in %1 ms").arg(ms(t0, now())));
                } catch (...) {
                    log(name + QStringLiteral("warm-up turn failed (%1); continuing")
                                   .arg(errorTypeName(std::current_exception())));
                }
            }
            co_return;
        }
        if (attempt == 1) {
            const QString message =
                lastStderr().value_or(QStringLiteral("claude exited at start-up"));
            release();
            throw TembrelError::cliFailed(message);
        }
    }
}

QCoro::Task<void> ClaudeCLIAnswerer::shutdown() {
    // Raised before anything is woken, so a coroutine that resumes later can tell that it was
    // asked before this shutdown.
    ++m_shutdowns;
    m_stopWaits.cancel();
    // A cancelled token stays cancelled, so new ones are put in place for the turns and one-shot
    // runs asked for from now on.
    m_stopWaits = CancelToken();
    m_oneShots.cancel();
    m_oneShots = CancelToken();
    // Queued turns first, so the turn in flight cannot hand the lock to one of them.
    auto waiters = std::move(m_waiters);
    m_waiters.clear();
    for (const auto& gate : waiters) {
        // Makes acquire return false, so the waiter gives up without releasing a lock it does not
        // hold.
        gate->granted = false;
        gate->open();
    }
    // m_busy is left alone: the coroutine holding the lock releases it when it resumes and sees
    // the changed count.
    stopProcess();
    if (m_turnDone) {
        if (m_sink)
            m_sink->fail(cancelled());
        finishTurn();
    }
    co_return;
}

// --- one-shot runs ---

QCoro::Task<QString> ClaudeCLIAnswerer::complete(QString system, QString user, int,
                                                 CancelToken cancel) {
    const auto alive = m_alive;
    // A copy, so the run can go on using the settings and the logger if the answerer is deleted
    // meanwhile.
    const ClaudeCLIConfiguration config = m_config;
    // Ended by the caller, or by a shutdown of this engine.
    const CancelToken stop = either(cancel, m_oneShots);
    stop.throwIfCancelled();
    const std::optional<QString> executable = config.resolveExecutable();
    if (!executable)
        throw TembrelError::cliNotFound(QStringLiteral("claude"));
    if (auto problem = EngineFolder::problem(config.workingDirectory))
        throw TembrelError::cliFailed(*problem);
    const double t0 = now();
    const std::optional<QString> input = user;

    QStringList args = ClaudeCLIArguments::oneShot(config.summaryModel(), system, m_level);
    EnvironmentMap env = config.environment();
    std::optional<QString> leanFailure;
    QString output;
    try {
        output = co_await ProcessRunner::run(*executable, args, input, env, config.workingDirectory,
                                             config.oneShotTimeout, stop);
    } catch (const TembrelError& error) {
        // A stopped child's exit is no failure of the tool.
        stop.throwIfCancelled();
        // The level is looked at when the failure arrives. A tool that printed too much would
        // do so again: that is no failure of its flags.
        if (error.kind() != TembrelError::Kind::cliFailed || ProcessRunner::isOverflow(error) ||
            !*alive || m_level != Level::lean)
            throw;
        leanFailure = error.detail();
    }
    // The second run is made out here because co_await is not allowed inside a catch block.
    if (leanFailure) {
        config.log(QStringLiteral("claude one-shot failed in lean mode (") +
                   UserCharacters::first(*leanFailure, 120) +
                   QStringLiteral("); retrying with standard flags"));
        args = ClaudeCLIArguments::oneShot(config.summaryModel(), system, Level::standard);
        env = config.environment();
        try {
            output =
                co_await ProcessRunner::run(*executable, args, input, env, config.workingDirectory,
                                            config.oneShotTimeout, stop);
        } catch (const TembrelError&) {
            stop.throwIfCancelled();
            throw;
        }
        // Lowered only once the standard flags have worked. If they fail too, the lean flags were
        // not shown to be the cause and the level stays.
        if (*alive)
            m_level = Level::standard;
    }
    config.log(QStringLiteral("claude one-shot: %1 ms").arg(ms(t0, now())));
    co_return UserCharacters::trimmed(output);
}

// --- the turn lock: first come, first served, handed over directly ---

QCoro::Task<bool> ClaudeCLIAnswerer::acquire() {
    // There is no suspension between the test and the set, so two callers on the event loop cannot
    // both take a free lock.
    if (!m_busy) {
        m_busy = true;
        co_return true;
    }
    const auto gate = std::make_shared<ClaudeTurnGate>();
    m_waiters.push_back(gate);
    co_await waitFor(gate);
    co_return gate->granted;
}

void ClaudeCLIAnswerer::release() {
    if (!m_waiters.empty()) {
        // If A holds the lock while B and C wait, A's release passes it to B. As m_busy stays
        // true, a newcomer that asks before B has resumed queues behind C.
        const auto next = m_waiters.front();
        m_waiters.pop_front();
        next->granted = true;
        next->open(); // the lock passes on; busy stays set
        return;
    }
    m_busy = false;
}

} // namespace quorb::lecture
