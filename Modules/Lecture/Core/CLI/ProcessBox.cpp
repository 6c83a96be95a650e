#include "ProcessBox.h"

#include "CLI/HelperProgram.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QList>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorb::lecture {

namespace {

// A launch failure is a line of text; more is no report of ours.
constexpr qsizetype maxReportBytes = 4096;

// The descriptor moved above the standard streams (a Quorb started with one of them closed gets
// it back from pipe2), where the child's own streams cannot replace it.
int aboveStandardStreams(int fd) {
    if (fd > 2)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

void signalGroup(pid_t pid, int signal) {
    if (pid > 0 && ::kill(-pid, signal) != 0 && errno == ESRCH)
        ::kill(pid, signal);
}

// Supervisors whose program has ended while they still stop what it left behind, kept after
// their box is gone until they end. They are handed to a thread of their own, where each one is
// read, waited on and deleted: the thread of its box may have no event loop to see the end, or
// may end first. Those still running when the application object goes kill their trees at once.
class Stragglers : public QObject {
public:
    static Stragglers& shared() {
        static Stragglers* stragglers = [] {
            auto* made = new Stragglers;
            qAddPostRoutine([] { shared().stopAll(); });
            return made;
        }();
        return *stragglers;
    }

    // On the thread of `process`, which it leaves.
    void keep(QProcess* process) {
        // Nobody reads it any more; its output is dropped as it comes.
        process->disconnect();
        process->setParent(nullptr);
        process->closeReadChannel(QProcess::StandardOutput);
        process->closeReadChannel(QProcess::StandardError);
        process->closeWriteChannel();
        {
            const std::lock_guard lock(m_lock);
            if (!m_stopped) {
                // Its end is seen on the stragglers' thread, from the move on.
                connect(process, &QProcess::finished, this, [this, process] {
                    forget(process);
                    process->deleteLater();
                });
                m_kept.append(process);
                process->moveToThread(&m_thread);
                return;
            }
        }
        // After the application object: stopped here and now.
        stop(process);
    }

private:
    Stragglers() {
        m_thread.setObjectName(QStringLiteral("quorb-stragglers"));
        m_thread.start();
        moveToThread(&m_thread);
    }

    void forget(QProcess* process) {
        const std::lock_guard lock(m_lock);
        m_kept.removeOne(process);
    }

    // Kills the tree at once and waits for the supervisor's end, on the process's thread.
    static void stop(QProcess* process) {
        if (process->state() != QProcess::NotRunning) {
            signalGroup(pid_t(process->processId()), SIGUSR1);
            process->waitForFinished(ProcessBox::killGraceMs);
        }
        delete process;
    }

    // On the main thread, as the application object goes.
    void stopAll() {
        {
            const std::lock_guard lock(m_lock);
            m_stopped = true;
        }
        // Every process kept before is on the stragglers' thread by now.
        QMetaObject::invokeMethod(
            this,
            [this] {
                QList<QProcess*> kept;
                {
                    const std::lock_guard lock(m_lock);
                    kept.swap(m_kept);
                }
                for (QProcess* process : std::as_const(kept)) {
                    process->disconnect(this);
                    stop(process);
                }
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    QThread m_thread;
    std::mutex m_lock;
    QList<QProcess*> m_kept;
    bool m_stopped = false;
};

} // namespace

ProcessBox::ProcessBox(QObject* parent)
    : QObject(parent)
    , m_process(new QProcess(this)) {
    // A child, so that it moves with the box to another thread.
    m_killTimer.setParent(this);
    m_killTimer.setSingleShot(true);
    // A coarse timer may fire 5 % early, cutting the grace short of what the tool was promised.
    m_killTimer.setTimerType(Qt::PreciseTimer);
    m_killTimer.setInterval(killGraceMs);
    connect(&m_killTimer, &QTimer::timeout, this, [this] {
        if (!isRunning())
            return;
        // The supervisor kills the tree when the grace has passed; this asks for it once more,
        // and a supervisor that still has not ended is killed itself.
        if (m_killRequests++ == 0) {
            signalSupervisor(SIGUSR1);
            m_killTimer.start();
        } else {
            signalSupervisor(SIGKILL);
        }
    });
    connect(m_process, &QProcess::started, this, [this] { m_pid = pid_t(m_process->processId()); });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Write and read errors (a child that stopped reading) are decided by the exit.
        if (error != QProcess::FailedToStart || m_ended)
            return;
        fail(m_process->errorString());
    });
    connect(m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus) {
        // The end already being told goes on after this.
        if (m_draining)
            return;
        // The supervisor has ended, so its report is whole.
        readLaunchReport(false);
        closeReport();
        closeEnd();
        // Qt reports the signal number as the exit code of a child a signal ended.
        if (!m_ended)
            m_status = exitCode;
        m_killTimer.stop();
        end();
    });
}

ProcessBox::~ProcessBox() {
    // Whoever listened may already be gone: nothing is reported from here on.
    m_killTimer.stop();
    m_process->disconnect();
    blockSignals(true);
    closeEnd();
    if (m_process->state() != QProcess::NotRunning) {
        if (m_ended) {
            Stragglers::shared().keep(m_process);
            m_process = nullptr;
        } else {
            signalSupervisor(SIGUSR1);
            if (!m_process->waitForFinished(killGraceMs)) {
                signalSupervisor(SIGKILL);
                m_process->waitForFinished(killGraceMs);
            }
        }
    }
    closeReport();
}

void ProcessBox::start(const QString& executable, const QStringList& arguments,
                       const EnvironmentMap& environment, const QString& workingDirectory) {
    const std::optional<QString> supervisor = HelperProgram::find(HelperProgram::supervisor);
    if (!supervisor) {
        fail(QStringLiteral("%1 is not installed beside quorb")
                 .arg(QLatin1String(HelperProgram::supervisor)));
        return;
    }
    // The supervisor says on one pipe whether the program started, on the other how it ended.
    int report[2];
    int ending[2];
    if (::pipe2(report, O_CLOEXEC | O_NONBLOCK) != 0) {
        fail(qt_error_string(errno));
        return;
    }
    if (::pipe2(ending, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(report[0]);
        ::close(report[1]);
        fail(qt_error_string(errno));
        return;
    }
    m_reportFd = aboveStandardStreams(report[0]);
    const int reportEnd = aboveStandardStreams(report[1]);
    m_endFd = aboveStandardStreams(ending[0]);
    const int endingEnd = aboveStandardStreams(ending[1]);
    if (m_reportFd < 0 || reportEnd < 0 || m_endFd < 0 || endingEnd < 0) {
        for (const int fd : {reportEnd, endingEnd}) {
            if (fd >= 0)
                ::close(fd);
        }
        fail(qt_error_string(errno));
        return;
    }

    QProcessEnvironment env;
    // An untouched environment would make Qt inherit ours; this one is complete as given.
    env.insert(QStringLiteral("_"), QString());
    env.remove(QStringLiteral("_"));
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        env.insert(it.key(), it.value());

    const pid_t parent = ::getpid();
    // Never a PATH search or a path relative to the child's folder.
    QStringList supervised{QString::number(parent), QString::number(reportEnd),
                           QString::number(endingEnd), QString::number(killGraceMs),
                           QFileInfo(executable).absoluteFilePath()};
    supervised += arguments;
    m_process->setProgram(*supervisor);
    m_process->setArguments(supervised);
    m_process->setProcessEnvironment(env);
    m_process->setWorkingDirectory(workingDirectory);
    m_process->setChildProcessModifier([parent, reportEnd, endingEnd] {
        // In the child, between fork and exec: only async-signal-safe calls.
        ::setpgid(0, 0);
        // The parent-death signal comes when the starting thread ends, which need not be
        // Quorb's end: the supervisor takes it as a reason to look. Held back until it can.
        sigset_t look;
        sigemptyset(&look);
        sigaddset(&look, SIGUSR2);
        ::sigprocmask(SIG_BLOCK, &look, nullptr);
        ::prctl(PR_SET_PDEATHSIG, SIGUSR2);
        if (::getppid() != parent)
            ::_exit(127);
        // The application ignores SIGPIPE; the program gets the default back.
        ::signal(SIGPIPE, SIG_DFL);
        ::fcntl(reportEnd, F_SETFD, 0);
        ::fcntl(endingEnd, F_SETFD, 0);
    });
    m_process->start(QIODevice::ReadWrite);
    ::close(reportEnd);
    ::close(endingEnd);
    if (m_ended)
        return;
    if (m_process->processId() > 0) {
        m_pid = pid_t(m_process->processId());
        // Also from this side, so a stop that comes before the child's own call still works.
        ::setpgid(m_pid, m_pid);
    }
    m_reportNotifier = new QSocketNotifier(m_reportFd, QSocketNotifier::Read, this);
    connect(m_reportNotifier, &QSocketNotifier::activated, this,
            [this] { readLaunchReport(false); });
    m_endNotifier = new QSocketNotifier(m_endFd, QSocketNotifier::Read, this);
    connect(m_endNotifier, &QSocketNotifier::activated, this, &ProcessBox::readEnd);
}

bool ProcessBox::waitForLaunch(int ms) {
    QElapsedTimer clock;
    clock.start();
    if (!m_ended && m_process->state() == QProcess::Starting)
        m_process->waitForStarted(ms);
    if (!m_ended && m_reportFd >= 0)
        readLaunchReport(true, int(std::max<qint64>(0, ms - clock.elapsed())));
    return !m_ended && !m_launchFailed && m_reportFd < 0 && isRunning();
}

void ProcessBox::readLaunchReport(bool wait, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (m_reportFd >= 0) {
        char buffer[512];
        const ssize_t n = ::read(m_reportFd, buffer, sizeof buffer);
        if (n > 0) {
            if (m_report.size() < maxReportBytes)
                m_report.append(buffer, std::min<qsizetype>(n, maxReportBytes - m_report.size()));
            continue;
        }
        if (n == 0) {
            closeReport();
            if (!m_report.isEmpty()) {
                m_launchFailed = true;
                m_launchError = QString::fromLocal8Bit(m_report).trimmed();
            }
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN || !wait)
            return;
        const qint64 left = ms - clock.elapsed();
        if (left <= 0)
            return;
        pollfd ready{m_reportFd, POLLIN, 0};
        ::poll(&ready, 1, int(left));
    }
}

void ProcessBox::readEnd() {
    int status = 0;
    ssize_t n;
    do {
        n = ::read(m_endFd, &status, sizeof status);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EAGAIN)
        return;
    closeEnd();
    // Without a whole status the supervisor itself has ended; its exit says the rest.
    if (n != ssize_t(sizeof status) || m_ended)
        return;
    // The launch report comes first; a program that started and ended has no failure to tell.
    readLaunchReport(false);
    closeReport();
    m_status = WIFEXITED(status)     ? WEXITSTATUS(status)
               : WIFSIGNALED(status) ? WTERMSIG(status)
                                     : -1;
    // All the program wrote is in the pipes now; what it left behind may still write. One read
    // of each takes what is there, without waiting for them.
    // The supervisor's own end, should it come meanwhile, waits until then.
    m_draining = true;
    const QProcess::ProcessChannel channel = m_process->readChannel();
    for (const auto stream : {QProcess::StandardOutput, QProcess::StandardError}) {
        m_process->setReadChannel(stream);
        m_process->waitForReadyRead(0);
    }
    m_process->setReadChannel(channel);
    m_draining = false;
    m_killTimer.stop();
    end();
}

void ProcessBox::closeReport() {
    delete m_reportNotifier;
    m_reportNotifier = nullptr;
    if (m_reportFd >= 0)
        ::close(m_reportFd);
    m_reportFd = -1;
}

void ProcessBox::closeEnd() {
    delete m_endNotifier;
    m_endNotifier = nullptr;
    if (m_endFd >= 0)
        ::close(m_endFd);
    m_endFd = -1;
}

void ProcessBox::stop() {
    if (!isRunning() || m_killTimer.isActive())
        return;
    signalSupervisor(SIGTERM);
    m_killTimer.start();
}

void ProcessBox::signalSupervisor(int signal) {
    if (m_pid > 0)
        signalGroup(m_pid, signal);
}

void ProcessBox::fail(const QString& reason) {
    m_launchFailed = true;
    m_launchError = reason;
    closeReport();
    closeEnd();
    end();
}

void ProcessBox::end() {
    if (m_ended)
        return;
    m_ended = true;
    Q_EMIT ended();
}

} // namespace quorb::lecture
