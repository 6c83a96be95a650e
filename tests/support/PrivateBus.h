#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace quorb::test {

// A D-Bus daemon of the test's own: tests that run in parallel never see each other's
// services, and nothing is started on demand (no service activation). Gone with this object.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isUp() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }
    qint64 daemonPid() const { return m_daemon.processId(); }

    // A new connection to the bus; closed when the bus goes.
    QDBusConnection connect();

    // Writes to `file` the configuration of such a bus listening in `folder`; with `services`,
    // the bus starts the services whose files that folder holds when they are first called.
    static bool writeConfig(const QString& file, const QString& folder,
                            const QString& services = {});

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

// Records the D-Bus signals that match what it listens for.
class BusSignalRecorder : public QObject {
    Q_OBJECT
public:
    // Empty texts match anything.
    bool listen(QDBusConnection bus, const QString& service, const QString& path,
                const QString& interface, const QString& name);

    QList<QDBusMessage> messages;

public Q_SLOTS:
    void record(const QDBusMessage& message) { messages << message; }
};

} // namespace quorb::test
