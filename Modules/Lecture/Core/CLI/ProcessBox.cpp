#include "ProcessBox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace quorb::lecture {

namespace {

// Stops what is left of a group whose leader has ended: grandchildren that kept running.
void sweepGroup(pid_t group) {
    if (group <= 0 || ::kill(-group, SIGTERM) != 0)
        return;
    if (auto* app = QCoreApplication::instance())
        QTimer::singleShot(ProcessBox::killGraceMs, app, [group] { ::kill(-group, SIGKILL); });
}

} // namespace

ProcessBox::ProcessBox(QObject* parent)
    : QObject(parent) {
    m_killTimer.setSingleShot(true);
    m_killTimer.setInterval(killGraceMs);
    connect(&m_killTimer, &QTimer::timeout, this, [this] {
        if (isRunning())
            signalGroup(SIGKILL);
    });
    connect(&m_process, &QProcess::started, this, [this] { m_pid = pid_t(m_process.processId()); });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Write and read errors (a child that stopped reading) are decided by the exit.
        if (error != QProcess::FailedToStart || m_ended)
            return;
        m_launchFailed = true;
        m_launchError = m_process.errorString();
        end();
    });
    connect(&m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus) {
        // Qt reports the signal number as the exit code of a child a signal ended.
        m_status = exitCode;
        m_killTimer.stop();
        sweepGroup(m_pid);
        end();
    });
}

ProcessBox::~ProcessBox() {
    // Whoever listened may already be gone: nothing is reported from here on.
    m_killTimer.stop();
    m_process.disconnect();
    blockSignals(true);
    if (isRunning()) {
        signalGroup(SIGKILL);
        m_process.waitForFinished(killGraceMs);
    }
}

void ProcessBox::start(const QString& executable, const QStringList& arguments,
                       const EnvironmentMap& environment, const QString& workingDirectory) {
    QProcessEnvironment env;
    // An untouched environment would make Qt inherit ours; this one is complete as given.
    env.insert(QStringLiteral("_"), QString());
    env.remove(QStringLiteral("_"));
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        env.insert(it.key(), it.value());

    // Never a PATH search or a path relative to the child's folder.
    m_process.setProgram(QFileInfo(executable).absoluteFilePath());
    m_process.setArguments(arguments);
    m_process.setProcessEnvironment(env);
    m_process.setWorkingDirectory(workingDirectory);
    const pid_t parent = ::getpid();
    m_process.setChildProcessModifier([parent] {
        // In the child, between fork and exec: only async-signal-safe calls.
        ::setpgid(0, 0);
        // The child dies with Quorb, even when Quorb is killed or crashes. Set for the thread
        // that starts it, the main thread. A Quorb gone before this call is caught by the check.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        // The application ignores SIGPIPE; the tool gets the default back.
        ::signal(SIGPIPE, SIG_DFL);
    });
    m_process.start(QIODevice::ReadWrite);
    if (!m_ended && m_process.processId() > 0) {
        m_pid = pid_t(m_process.processId());
        // Also from this side, so a stop that comes before the child's own call still works.
        ::setpgid(m_pid, m_pid);
    }
}

void ProcessBox::stop() {
    if (!isRunning() || m_killTimer.isActive())
        return;
    signalGroup(SIGTERM);
    m_killTimer.start();
}

void ProcessBox::signalGroup(int signal) {
    if (m_pid <= 0)
        return;
    if (::kill(-m_pid, signal) != 0 && errno == ESRCH)
        ::kill(m_pid, signal);
}

void ProcessBox::end() {
    if (m_ended)
        return;
    m_ended = true;
    Q_EMIT ended();
}

} // namespace quorb::lecture
