/*
 * Starts a dbus-daemon on a configuration written into the object's temporary folder and learns
 * its address from its standard output. Any step that fails in the constructor leaves the address
 * empty, which is what isUp() reports. Connections are opened by name against that address, and
 * the destructor closes them before it stops the daemon.
 */
#include "PrivateBus.h"

#include <QFile>

#include <atomic>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace quorb::test {

bool PrivateBus::writeConfig(const QString& path, const QString& folder, const QString& services) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QString activation = services.isEmpty()
                                   ? QString()
                                   : QStringLiteral("<servicedir>%1</servicedir>").arg(services);
    // Both placeholders are filled in one pass, so a percent sign in the folder's path is not
    // taken for another placeholder. write() gives -1 on failure, hence the comparison with zero.
    return file.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  %2
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                          .arg(folder, activation)
                          .toUtf8()) > 0;
}

PrivateBus::PrivateBus() {
    if (!m_folder.isValid())
        return;
    const QString config = m_folder.filePath(QStringLiteral("bus.conf"));
    if (!writeConfig(config, m_folder.path()))
        return;

    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The daemon holds the test's output: it must end with the test, also when the test
    // crashes, or CTest waits for the pipe until its time-out.
    const pid_t test = ::getpid();
    m_daemon.setChildProcessModifier([test] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after prctl(). If the test ended before
        // that, this process already has another parent and must leave by itself.
        if (::getppid() != test)
            ::_exit(1);
    });
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                    QStringLiteral("--config-file=") + config});
    if (!m_daemon.waitForStarted(10000))
        return;
    QByteArray line;
    // The address may arrive in pieces, so they are joined until the newline. Ten seconds without
    // output, or the daemon's end, stops the loop too.
    while (!line.contains('\n') && m_daemon.waitForReadyRead(10000))
        line += m_daemon.readAll();
    m_address = QString::fromUtf8(line).trimmed();
}

PrivateBus::~PrivateBus() {
    for (const QString& name : m_connections)
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        // The daemon gets five seconds to end by itself before it is killed; the second wait
        // collects the killed process.
        if (!m_daemon.waitForFinished(5000))
            m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
}

QDBusConnection PrivateBus::connect() {
    // Qt's connection names are shared by the whole process, so the counter is shared by all
    // buses: two of them never hand out the same name.
    static std::atomic<int> counter = 0;
    const QString name = QStringLiteral("quorb-test-bus-%1").arg(++counter);
    m_connections << name;
    return QDBusConnection::connectToBus(m_address, name);
}

bool BusSignalRecorder::listen(QDBusConnection bus, const QString& service, const QString& path,
                               const QString& interface, const QString& name) {
    return bus.connect(service, path, interface, name, this, SLOT(record(QDBusMessage)));
}

} // namespace quorb::test
