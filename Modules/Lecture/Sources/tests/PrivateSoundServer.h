#pragma once

// A PulseAudio daemon of the caller's own, for a real capture path in tests and benchmarks.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <memory>
#include <string>
#include <sys/prctl.h>

namespace quorb::lecture::sound {

// A PulseAudio daemon of the caller's own: private runtime folder, no system instance, one null
// sink whose monitor is the default source. Says why when it cannot run.
class PrivateSoundServer {
public:
    PrivateSoundServer() {
        m_program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        m_pactl = QStandardPaths::findExecutable(QStringLiteral("pactl"));
        m_paplay = QStandardPaths::findExecutable(QStringLiteral("paplay"));
        if (m_program.isEmpty() || m_pactl.isEmpty() || m_paplay.isEmpty()) {
            m_problem =
                "pulseaudio, pactl or paplay is not installed (scripts/setup installs them)";
            return;
        }
        if (!m_dir.isValid()) {
            m_problem = "no temporary folder";
            return;
        }
        const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_socket = QDir(runtime).filePath(QStringLiteral("native"));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), QDir(runtime).filePath("pulse"));
        env.insert(QStringLiteral("PULSE_STATE_PATH"), m_dir.filePath(QStringLiteral("state")));
        env.remove(QStringLiteral("PULSE_SERVER"));
        // Off the session bus: each daemon claims one well-known name there, so a second daemon
        // on the same bus (tests run side by side) would fail to start.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        m_daemonEnv = env;
        m_env = env;
        m_env.insert(QStringLiteral("PULSE_SERVER"), server());
        launch();
    }

    ~PrivateSoundServer() { end(); }

    // Empty when the server runs.
    const std::string& problem() const { return m_problem; }
    QString server() const { return QStringLiteral("unix:") + m_socket; }

    bool pactl(const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(m_pactl, args);
        return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }

    // Starts playing a file into the null sink; the process ends once it has been played.
    std::unique_ptr<QProcess> startPlaying(const QString& path) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(m_env);
        p->start(m_paplay, {QStringLiteral("--device=quorb_test"), path});
        return p;
    }

    // The one input device goes away (a microphone unplugged), and comes back.
    bool unplug() {
        return pactl({QStringLiteral("unload-module"), QStringLiteral("module-remap-source")});
    }
    bool plug() { return addInput(); }

    // The server stops answering (stopped, not gone), and answers again.
    void pause() { ::kill(pid_t(m_daemon.processId()), SIGSTOP); }
    void resume() { ::kill(pid_t(m_daemon.processId()), SIGCONT); }

    // The server ends and, `downSeconds` later (the caller's events handled meanwhile), a new
    // one takes its place at the same address, as when the user's sound server is restarted or
    // restarts itself after a crash (`crash`: killed, with no word to its clients). False when
    // the new one does not run.
    bool restart(double downSeconds = 0, bool crash = false) {
        if (crash && m_daemon.state() != QProcess::NotRunning) {
            resume();
            m_daemon.kill();
            m_daemon.waitForFinished(3000);
        }
        end();
        QElapsedTimer down;
        down.start();
        while (down.elapsed() < qRound64(downSeconds * 1000))
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            20);
        launch();
        return m_problem.empty();
    }

    // Plays a file into the null sink and waits until it has been played.
    bool play(const QString& path) {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(m_paplay, {QStringLiteral("--device=quorb_test"), path});
        return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }

private:
    void launch() {
        m_problem.clear();
        m_daemon.setProcessEnvironment(m_daemonEnv);
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        // The daemon ends with the process that made it, however that ends.
        m_daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        // Running as root (as CI does) is allowed for a per-user daemon; it only warns.
        m_daemon.start(m_program,
                       {QStringLiteral("--daemonize=no"), QStringLiteral("--system=false"),
                        QStringLiteral("--exit-idle-time=-1"), QStringLiteral("-n"),
                        QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-target=stderr"),
                        QStringLiteral("--load=module-null-sink sink_name=quorb_test"),
                        QStringLiteral("--load=module-native-protocol-unix "
                                       "auth-anonymous=1 socket=") +
                            m_socket});
        if (!m_daemon.waitForStarted(5000)) {
            m_problem = "pulseaudio did not start: " + m_daemon.errorString().toStdString();
            return;
        }
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            if (m_daemon.state() != QProcess::Running)
                break;
            if (QFile::exists(m_socket) && pactl({QStringLiteral("info")}))
                break;
            QThread::msleep(100);
        }
        if (m_daemon.state() != QProcess::Running || !pactl({QStringLiteral("info")})) {
            m_problem = "the pulseaudio daemon could not run here: " +
                        m_daemon.readAll().right(600).toStdString();
            return;
        }
        pactl({QStringLiteral("set-default-sink"), QStringLiteral("quorb_test")});
        addInput();
    }

    // Device lists leave monitors out: a plain source that hears the sink's monitor.
    bool addInput() {
        return pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                      QStringLiteral("master=quorb_test.monitor"),
                      QStringLiteral("source_name=quorb_test_input")}) &&
               pactl({QStringLiteral("set-default-source"), QStringLiteral("quorb_test_input")});
    }

    void end() {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        resume();
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(3000);
        }
    }

    QTemporaryDir m_dir;
    QProcess m_daemon;
    QProcessEnvironment m_daemonEnv;
    QProcessEnvironment m_env;
    QString m_program;
    QString m_pactl;
    QString m_paplay;
    QString m_socket;
    std::string m_problem;
};

} // namespace quorb::lecture::sound
