#pragma once

#include "CLI/CLIEnvironment.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <sys/types.h>

namespace quorb::lecture {

// One child process of an answer engine, run in a process group of its own so that stopping it
// also reaches whatever it started. Stopping is SIGTERM to the group, then SIGKILL to the group
// when the child still runs after the grace period; a group the child leaves behind when it
// ends is stopped the same way. The child is killed when Quorb ends, whatever way it ends. Used on
// the main thread: the child's life is tied to the thread that starts it.
class ProcessBox : public QObject {
    Q_OBJECT
public:
    static constexpr int killGraceMs = 2000;

    explicit ProcessBox(QObject* parent = nullptr);
    // Kills the group at once if the child still runs.
    ~ProcessBox() override;

    QProcess& process() { return m_process; }

    // Starts the program at the full path of `executable` with exactly `environment` (nothing
    // inherited), in `workingDirectory`, without a shell. `ended()` follows, once.
    void start(const QString& executable, const QStringList& arguments,
               const EnvironmentMap& environment, const QString& workingDirectory);

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    bool hasEnded() const { return m_ended; }
    pid_t pid() const { return m_pid; }

    // After `ended()`: the launch failed, with Qt's reason.
    bool launchFailed() const { return m_launchFailed; }
    QString launchError() const { return m_launchError; }
    // After `ended()`: the exit code, or the signal number when a signal ended the child.
    int status() const { return m_status; }

    void stop();

Q_SIGNALS:
    // The launch failed or the child exited and was reaped.
    void ended();

private:
    void signalGroup(int signal);
    void end();

    QProcess m_process;
    QTimer m_killTimer;
    pid_t m_pid = 0;
    bool m_ended = false;
    bool m_launchFailed = false;
    QString m_launchError;
    int m_status = 0;
};

} // namespace quorb::lecture
