#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

namespace quorb {

// One running application per user session, through a unique name on the session bus. A
// second launch hands over to the running one, which brings its main window forward, so the
// application is never stranded in the background on a desktop without a tray.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The object path that serves the name, derived from it as the desktop convention asks.
    static QString objectPath(const QString& serviceName);

    explicit SingleInstance(QString serviceName,
                            QDBusConnection bus = QDBusConnection::sessionBus(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the name and starts answering activation requests. False when another process
    // holds it. Without a session bus this process is alone, and the claim succeeds.
    bool claim();
    // Asks the process that holds the name to come forward; true when it answered.
    QCoro::Task<bool> handOver(int timeoutMs = 5000);

Q_SIGNALS:
    // Another launch asked this instance to show its main window.
    void activated();

private:
    QString m_serviceName;
    QDBusConnection m_bus;
    bool m_claimed = false;
};

} // namespace quorb
