#pragma once

#include "CLI/CLIEnvironment.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <sys/types.h>

class QSocketNotifier;

namespace quorb::lecture {

// One child process of Lecture, with everything it starts. The program runs under our
// supervisor (quorb-supervise), the direct child, which holds the program's whole process tree:
// the tree is stopped with the child, what the program leaves behind when it ends is stopped too,
// and the tree dies with Quorb, whatever way Quorb ends. Stopping is SIGTERM to the tree, then
// SIGKILL to whatever still runs after the grace period. The standard streams, the exit code and
// the signal that ended the program are the program's own. The program's end is reported as it
// happens: what it left behind is stopped after it, in the background, also once the box is
// gone. Any thread may start one, and the tree's life does not depend on that thread's.
class ProcessBox : public QObject {
    Q_OBJECT
public:
    static constexpr int killGraceMs = 2000;

    explicit ProcessBox(QObject* parent = nullptr);
    // Kills the tree at once if the program still runs; lets the supervisor finish stopping what
    // an ended program left behind.
    ~ProcessBox() override;

    // The supervisor's process, whose standard streams are the program's.
    QProcess& process() { return *m_process; }

    // Starts the program at the full path of `executable` with exactly `environment` (nothing
    // inherited), in `workingDirectory`, without a shell. `ended()` follows, once.
    void start(const QString& executable, const QStringList& arguments,
               const EnvironmentMap& environment, const QString& workingDirectory);
    // Blocks until the program has started or could not be (at most `ms`); false when it could
    // not be or has already ended.
    bool waitForLaunch(int ms);

    // The program runs (until `ended()`).
    bool isRunning() const { return !m_ended && m_process->state() != QProcess::NotRunning; }
    bool hasEnded() const { return m_ended; }
    // The supervisor's pid (the program's process group and session are of their own).
    pid_t pid() const { return m_pid; }

    // After `ended()`: the launch failed, with the reason.
    bool launchFailed() const { return m_launchFailed; }
    QString launchError() const { return m_launchError; }
    // After `ended()`: the exit code, or the signal number when a signal ended the program.
    int status() const { return m_status; }

    void stop();

Q_SIGNALS:
    // The launch failed or the program ended; all it wrote before its end has been read.
    void ended();

private:
    void fail(const QString& reason);
    // Reads the supervisor's launch report; `wait` blocks (at most `ms`) until it is whole.
    void readLaunchReport(bool wait, int ms = 0);
    void closeReport();
    // Reads the program's wait status once the supervisor has sent it.
    void readEnd();
    void closeEnd();
    void signalSupervisor(int signal);
    void end();

    QProcess* m_process;
    QTimer m_killTimer;
    int m_killRequests = 0;
    int m_reportFd = -1;
    QSocketNotifier* m_reportNotifier = nullptr;
    QByteArray m_report;
    int m_endFd = -1;
    QSocketNotifier* m_endNotifier = nullptr;
    pid_t m_pid = 0;
    bool m_ended = false;
    bool m_draining = false;
    bool m_launchFailed = false;
    QString m_launchError;
    int m_status = 0;
};

} // namespace quorb::lecture
