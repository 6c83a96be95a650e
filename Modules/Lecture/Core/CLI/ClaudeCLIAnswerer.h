#pragma once

#include "Answerer.h"
#include "CLI/ClaudeCLIArguments.h"
#include "CLI/ClaudeCLIConfiguration.h"
#include "CLI/LockedData.h"
#include "Cancellation.h"
#include "TembrelError.h"

#include <QObject>
#include <QPointer>

#include <deque>
#include <memory>
#include <optional>

namespace quorb::lecture {

class ProcessBox;

// Resumes one waiting coroutine once (a turn waiting for its reply, a caller waiting for the
// turn lock).
class ClaudeTurnGate : public QObject {
    Q_OBJECT
public:
    bool isOpen() const { return m_open; }
    // For a lock waiter: whether it was handed the lock (false: released by a shutdown).
    bool granted = false;
    void open();

Q_SIGNALS:
    void opened();

private:
    bool m_open = false;
};

// The claude tool as answer engine of one lane: one long-lived process, kept per model and
// system prompt, takes one question (turn) at a time as a stream-json line and streams its
// answer back; summaries are one-shot runs.
//
// Confined to the main thread: every member runs there, and a waiting turn lets the event loop
// run the output handlers in between. How its guarantees hold:
// - One completion path per turn: a turn in flight is exactly `m_turnDone` being set, and only
//   `finishTurn()` clears it and opens the gate, so of the reply, the process's end, the
//   time-out, a failed write and a shutdown, the first ends the turn and the later ones find
//   no turn in flight (or, for the timer, another turn number).
// - Stale generations ignored: output and end of a process carry the generation they were
//   started with; every start and stop raises `m_generation`, so a stopped or replaced
//   process is never heard again.
// - Consumer cancellation only before the lock: a turn looks at its cancel token once, right
//   after it gets the lock; from there it runs to its result, time-out or the process's end.
class ClaudeCLIAnswerer : public QObject, public Answerer {
    Q_OBJECT
public:
    explicit ClaudeCLIAnswerer(ClaudeCLIConfiguration configuration, QObject* parent = nullptr);
    // Stops the process at once and ends every waiting turn.
    ~ClaudeCLIAnswerer() override;

    using Answerer::streamJSON;
    AnswerStream streamJSON(const QString& system, const QString& user) override;
    AnswerStream streamJSON(const QString& system, const QString& user,
                            const QList<ImageAttachment>& images) override;
    // A one-shot run with the summary model; `maxTokens` is not passed on.
    QCoro::Task<QString> complete(QString system, QString user, int maxTokens,
                                  CancelToken cancel = {}) override;
    QCoro::Task<void> warmUp(QString system) override;
    // Stops the process, ends the turn in flight with `Cancelled` and releases the queued ones
    // the same way; one-shot runs end their children and throw `Cancelled`. A later request
    // starts afresh.
    QCoro::Task<void> shutdown() override;

    // The warm-up turn's user text.
    static QString warmUpText();

    ClaudeCLIArguments::Level level() const { return m_level; }
    // The running process's pid, 0 when there is none.
    qint64 processId() const;

private:
    QCoro::Task<void> runTurn(QString system, QString user, QList<ImageAttachment> images,
                              AnswerSink sink, CancelToken cancel);
    QCoro::Task<void> turnTimer(int attempt, CancelToken cancel);
    void turnTimedOut(int attempt);
    void finishTurn();
    void ensureRunning(const QString& system);
    void stopProcess();
    void processEnded(int generation);
    std::optional<QString> lastStderr() const;
    void ingest(const QByteArray& bytes, int generation);
    // The process printed more than a line or a turn may hold: it is stopped, the turn fails.
    void outputOverflow(const TembrelError& error);
    void handle(const QString& line);
    QCoro::Task<bool> acquire();
    void release();
    void log(const QString& line) const { m_config.log(line); }
    QString lane() const;

    ClaudeCLIConfiguration m_config;
    QPointer<ProcessBox> m_process;
    std::shared_ptr<LockedData> m_stderrTail = std::make_shared<LockedData>(2048);
    QString m_runningKey;
    int m_generation = 0;
    QByteArray m_lineBuffer;
    ClaudeCLIArguments::Level m_level = ClaudeCLIArguments::Level::lean;
    int m_turnsOnProcess = 0;
    int m_turnsCompletedEver = 0;
    int m_turnID = 0;
    std::optional<AnswerSink> m_sink;
    std::shared_ptr<ClaudeTurnGate> m_turnDone;
    bool m_yieldedThisTurn = false;
    // Output bytes of the current attempt, held against the run's bound.
    qsizetype m_turnBytes = 0;
    bool m_retryableFailure = false;
    // Moments on the continuous clock, in seconds.
    std::optional<double> m_firstDeltaAt;
    std::optional<double> m_writtenAt;
    std::optional<double> m_firstLineAt;
    std::optional<double> m_firstEventAt;
    bool m_sawThinking = false;
    std::optional<double> m_spawnedAt;
    bool m_busy = false;
    std::deque<std::shared_ptr<ClaudeTurnGate>> m_waiters;

    // Raised by every shutdown: a turn or warm-up that sees it change ends without more work.
    quint64 m_shutdowns = 0;
    // Cancelled by a shutdown and at destruction: wakes the warm-up wait and the turn timers.
    CancelToken m_stopWaits;
    // Cancelled by a shutdown and at destruction: ends the one-shot runs started before.
    CancelToken m_oneShots;
    // False once destruction began; coroutines check it after every resume.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quorb::lecture
