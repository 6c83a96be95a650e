#include "SecretStore.h"

#include "Logging.h"
#include "Paths.h"
#include "SecretsHelperProtocol.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <coroutine>
#include <csignal>
#include <list>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>

#if __has_include(<linux/close_range.h>)
#include <linux/close_range.h>
#endif

namespace quorb::SecretStore {

namespace {

namespace protocol = SecretsHelperProtocol;

// Long enough for the store to be started on demand.
int answerTimeoutMs = 5000;
// Long enough to make up and type a new keyring's password.
int promptTimeoutMs = 120000;
constexpr int killGraceMs = 2000;
// A prompt line or two, and one answer with the secret in base64.
constexpr qint64 maxOutput = protocol::maxSecretBytes * 2;

// A coroutine that waits here is resumed directly by what it waits for, never through the event
// loop: so every call still ends when the application object goes with calls under way, and the
// tasks that wait on it end with it.
struct Waiter {
    std::coroutine_handle<> handle;

    void wake() {
        if (const std::coroutine_handle<> waiting = std::exchange(handle, {}))
            waiting.resume();
    }
};

// Suspends until `waiter` is woken, unless `ready`.
struct Wait {
    Waiter& waiter;
    bool ready;

    bool await_ready() const noexcept { return ready; }
    void await_suspend(std::coroutine_handle<> waiting) noexcept { waiter.handle = waiting; }
    void await_resume() const noexcept {}
};

// What one call gets, shared by the call and its helper's run, which may outlive the call.
struct SecretsResult {
    Answer answer;
    bool done = false;
    Waiter waiter;
};

// Quorb quits: the application object goes, and no call starts any more.
bool closing = false;

// One run of the helper, child of the application object. Deletes itself once its process has
// ended; a helper still running when the application object goes is stopped then.
class SecretsRun : public QObject {
public:
    explicit SecretsRun(QObject* parent)
        : QObject(parent)
        , m_process(new QProcess(this)) {
        m_timer.setSingleShot(true);
        m_killTimer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this,
                [this] { stop(m_prompted ? Status::declined : Status::unavailable); });
        connect(&m_killTimer, &QTimer::timeout, this, [this] { signalGroup(SIGKILL); });
        connect(m_process, &QProcess::readyReadStandardOutput, this, [this] { readOutput(); });
        connect(m_process, &QProcess::finished, this, [this] { ended(); });
        connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                ended();
        });
    }

    ~SecretsRun() override {
        if (m_ended)
            return;
        // The application object goes: the helper goes now, and whatever waits on it ends.
        closing = true;
        disconnect(m_process, nullptr, this, nullptr);
        if (m_process->state() != QProcess::NotRunning) {
            signalGroup(SIGTERM);
            if (!m_process->waitForFinished(killGraceMs)) {
                signalGroup(SIGKILL);
                m_process->waitForFinished(killGraceMs);
            }
        }
        ended();
    }

    bool hasEnded() const { return m_ended; }

    void start(const QString& program, const QStringList& arguments, const QByteArray& input,
               std::shared_ptr<SecretsResult> result) {
        m_result = std::move(result);
        const pid_t quorb = ::getpid();
        // Between fork and exec: only calls that are safe there.
        m_process->setChildProcessModifier([quorb] {
            // A process group of its own to be stopped by, and it dies with Quorb (with the thread
            // that started it, the main one): it starts no process itself, so that is its tree.
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != quorb)
                ::_exit(127);
#ifdef CLOSE_RANGE_CLOEXEC
            // Nothing of Quorb's but the three standard streams.
            ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
#endif
        });
        // The library's own complaints are worth seeing; the secret never goes there.
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start(program, arguments);
        if (m_ended)
            return;
        m_process->write(input);
        m_process->closeWriteChannel();
        m_timer.start(answerTimeoutMs);
    }

    // A newer call takes over: this one ends, and the helper is stopped.
    void abandon() {
        stop(Status::unavailable);
    }

    // Suspends until the process has ended.
    Wait gone() {
        return Wait{m_goneWaiters.emplace_back(), m_ended};
    }

private:
    void readOutput() {
        const QByteArray chunk = m_process->readAllStandardOutput();
        m_outputSize += chunk.size();
        if (m_outputSize > maxOutput) {
            stop(Status::failed);
            return;
        }
        m_output += chunk;
        for (qsizetype end = m_output.indexOf('\n'); end >= 0 && !m_stopping;
             end = m_output.indexOf('\n')) {
            const QByteArray line = m_output.left(end);
            m_output.remove(0, end + 1);
            take(line);
        }
    }

    void take(const QByteArray& line) {
        if (line == protocol::prompt) {
            // The user is asked: given the time to answer, from each prompt on.
            m_prompted = true;
            m_timer.start(promptTimeoutMs);
            return;
        }
        const qsizetype space = line.indexOf(' ');
        const QByteArray word = space < 0 ? line : line.left(space);
        Answer answer;
        if (word == protocol::ok) {
            const auto decoded =
                QByteArray::fromBase64Encoding(line.mid(space < 0 ? line.size() : space + 1),
                                               QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) {
                finish(Status::failed);
                return;
            }
            answer.status = Status::ok;
            answer.secret = QString::fromUtf8(*decoded);
        } else if (word == protocol::notFound) {
            answer.status = Status::notFound;
        } else if (word == protocol::declined) {
            answer.status = Status::declined;
        } else if (word == protocol::failed) {
            answer.status = Status::failed;
        } else {
            return;
        }
        finish(std::move(answer));
    }

    void finish(Status status) {
        Answer answer;
        answer.status = status;
        finish(std::move(answer));
    }

    // The call has its answer, and goes on at once; the helper ends by itself after giving one.
    void finish(Answer answer) {
        if (!m_result || m_result->done)
            return;
        m_timer.stop();
        answer.prompted = m_prompted;
        m_result->answer = std::move(answer);
        m_result->done = true;
        // Let go first: the call may outlive this run, or end it.
        const std::shared_ptr<SecretsResult> result = std::exchange(m_result, nullptr);
        result->waiter.wake();
    }

    // Stops the helper (SIGTERM to its group, then SIGKILL to what still runs after the grace),
    // and ends the call with `status` unless it has its answer.
    void stop(Status status) {
        if (!m_stopping && !m_ended) {
            m_stopping = true;
            signalGroup(SIGTERM);
            m_killTimer.start(killGraceMs);
        }
        finish(status);
    }

    void signalGroup(int signal) {
        const qint64 pid = m_process->processId();
        if (pid <= 0)
            return;
        // Not yet a group of its own, just after the start: the process itself.
        if (::kill(-pid_t(pid), signal) != 0)
            ::kill(pid_t(pid), signal);
    }

    void ended();

    QProcess* m_process;
    QTimer m_timer;
    QTimer m_killTimer;
    std::shared_ptr<SecretsResult> m_result;
    std::list<Waiter> m_goneWaiters;
    QByteArray m_output;
    qint64 m_outputSize = 0;
    bool m_prompted = false;
    bool m_stopping = false;
    bool m_ended = false;
};

// The calls in their order: the run under way, and the newest call's number.
struct SecretsQueue {
    QPointer<SecretsRun> running;
    quint64 latest = 0;
};

SecretsQueue& secretsQueue() {
    static SecretsQueue queue;
    return queue;
}

void SecretsRun::ended() {
    if (m_ended)
        return;
    m_ended = true;
    m_timer.stop();
    m_killTimer.stop();
    // Out of the way first: the calls woken below may go on to the next one at once.
    SecretsQueue& queue = secretsQueue();
    if (queue.running == this)
        queue.running = nullptr;
    if (!closing)
        deleteLater();
    // A helper that ended without an answer broke; one stopped by the quit was not answered, and
    // its prompt, if it showed one, was not either.
    if (closing)
        finish(m_prompted ? Status::declined : Status::unavailable);
    finish(Status::failed);
    for (std::list<Waiter> waiters = std::exchange(m_goneWaiters, {}); Waiter & waiter : waiters)
        waiter.wake();
}

// Runs the helper with `arguments` and `input` on its standard input, after the run under way
// (which it stops) has ended; a newer call meanwhile skips this one.
QCoro::Task<Answer> run(QStringList arguments, QByteArray input) {
    SecretsQueue& queue = secretsQueue();
    const quint64 call = ++queue.latest;
    while (!closing && queue.running && !queue.running->hasEnded()) {
        SecretsRun* previous = queue.running;
        previous->abandon();
        Wait gone = previous->gone();
        co_await gone;
        if (queue.latest != call)
            co_return Answer();
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (closing || !app)
        co_return Answer();
    const std::optional<QString> program =
        Paths::helperProgram(QString::fromLatin1(protocol::program));
    if (!program) {
        static bool told = false;
        if (!std::exchange(told, true))
            qCWarning(sessionTokenLog)
                << "The secret store's helper program is missing:" << protocol::program;
        Answer missing;
        missing.status = Status::failed;
        co_return missing;
    }

    auto result = std::make_shared<SecretsResult>();
    auto* helper = new SecretsRun(app);
    queue.running = helper;
    helper->start(*program, arguments, input, result);
    Wait answered{result->waiter, result->done};
    co_await answered;
    co_return result->answer;
}

} // namespace

void setAnswerTimeout(int ms) {
    answerTimeoutMs = ms;
}

int answerTimeout() {
    return answerTimeoutMs;
}

void setPromptTimeout(int ms) {
    promptTimeoutMs = ms;
}

int promptTimeout() {
    return promptTimeoutMs;
}

QCoro::Task<Answer> read(QString service, QString key) {
    QStringList arguments{QString::fromLatin1(protocol::read), service, key};
    QByteArray input;
    co_return co_await run(std::move(arguments), std::move(input));
}

QCoro::Task<Answer> write(QString service, QString key, QString secret) {
    QStringList arguments{QString::fromLatin1(protocol::write), service, key};
    QByteArray input = secret.toUtf8();
    co_return co_await run(std::move(arguments), std::move(input));
}

QCoro::Task<Answer> remove(QString service, QString key) {
    QStringList arguments{QString::fromLatin1(protocol::remove), service, key};
    QByteArray input;
    co_return co_await run(std::move(arguments), std::move(input));
}

} // namespace quorb::SecretStore
