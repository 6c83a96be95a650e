#include "ProcessBox.h"

#include "CLI/HelperProgram.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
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

} // namespace

ProcessBox::ProcessBox(QObject* parent)
    : QObject(parent) {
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
    connect(&m_process, &QProcess::started, this, [this] { m_pid = pid_t(m_process.processId()); });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Write and read errors (a child that stopped reading) are decided by the exit.
        if (error != QProcess::FailedToStart || m_ended)
            return;
        fail(m_process.errorString());
    });
    connect(&m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus) {
        // The supervisor has ended, so its report is whole.
        readLaunchReport(false);
        closeReport();
        // Qt reports the signal number as the exit code of a child a signal ended.
        m_status = exitCode;
        m_killTimer.stop();
        end();
    });
}

ProcessBox::~ProcessBox() {
    // Whoever listened may already be gone: nothing is reported from here on.
    m_killTimer.stop();
    m_process.disconnect();
    blockSignals(true);
    if (isRunning()) {
        signalSupervisor(SIGUSR1);
        if (!m_process.waitForFinished(killGraceMs)) {
            signalSupervisor(SIGKILL);
            m_process.waitForFinished(killGraceMs);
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
    // The supervisor says on this pipe whether the program started.
    int report[2];
    if (::pipe2(report, O_CLOEXEC | O_NONBLOCK) != 0) {
        fail(qt_error_string(errno));
        return;
    }
    m_reportFd = aboveStandardStreams(report[0]);
    const int reportEnd = aboveStandardStreams(report[1]);
    if (m_reportFd < 0 || reportEnd < 0) {
        if (reportEnd >= 0)
            ::close(reportEnd);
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
                           QString::number(killGraceMs), QFileInfo(executable).absoluteFilePath()};
    supervised += arguments;
    m_process.setProgram(*supervisor);
    m_process.setArguments(supervised);
    m_process.setProcessEnvironment(env);
    m_process.setWorkingDirectory(workingDirectory);
    m_process.setChildProcessModifier([parent, reportEnd] {
        // In the child, between fork and exec: only async-signal-safe calls.
        ::setpgid(0, 0);
        // Until the supervisor has taken over, the child dies with Quorb as it is. Set for the
        // thread that starts it, the main thread. A Quorb gone before this call is caught by
        // the check.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        // The application ignores SIGPIPE; the program gets the default back.
        ::signal(SIGPIPE, SIG_DFL);
        ::fcntl(reportEnd, F_SETFD, 0);
    });
    m_process.start(QIODevice::ReadWrite);
    ::close(reportEnd);
    if (m_ended)
        return;
    if (m_process.processId() > 0) {
        m_pid = pid_t(m_process.processId());
        // Also from this side, so a stop that comes before the child's own call still works.
        ::setpgid(m_pid, m_pid);
    }
    m_reportNotifier = new QSocketNotifier(m_reportFd, QSocketNotifier::Read, this);
    connect(m_reportNotifier, &QSocketNotifier::activated, this,
            [this] { readLaunchReport(false); });
}

bool ProcessBox::waitForLaunch(int ms) {
    QElapsedTimer clock;
    clock.start();
    if (!m_ended && m_process.state() == QProcess::Starting)
        m_process.waitForStarted(ms);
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

void ProcessBox::closeReport() {
    delete m_reportNotifier;
    m_reportNotifier = nullptr;
    if (m_reportFd >= 0)
        ::close(m_reportFd);
    m_reportFd = -1;
}

void ProcessBox::stop() {
    if (!isRunning() || m_killTimer.isActive())
        return;
    signalSupervisor(SIGTERM);
    m_killTimer.start();
}

void ProcessBox::signalSupervisor(int signal) {
    if (m_pid <= 0)
        return;
    if (::kill(-m_pid, signal) != 0 && errno == ESRCH)
        ::kill(m_pid, signal);
}

void ProcessBox::fail(const QString& reason) {
    m_launchFailed = true;
    m_launchError = reason;
    closeReport();
    end();
}

void ProcessBox::end() {
    if (m_ended)
        return;
    m_ended = true;
    Q_EMIT ended();
}

} // namespace quorb::lecture
