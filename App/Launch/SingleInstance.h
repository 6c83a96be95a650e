#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace quorb {

// One running application per user. An exclusive lock on a file in the user's runtime folder,
// held for the process's life, decides which process is the one; the session bus only carries
// a second launch's request that the running one bring its main window forward, so the
// application is never stranded in the background on a desktop without a tray.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The object path that serves the name, derived from it as the desktop convention asks.
    static QString objectPath(const QString& serviceName);
    // "<name>.lock" in the runtime folder's "quorb" folder ($XDG_RUNTIME_DIR, else the cache
    // folder, which is the user's own as well).
    static QString lockFile(const QString& serviceName);

    // Without a connection, the session bus, connected when first needed: taking the lock
    // waits for no bus.
    explicit SingleInstance(QString serviceName, std::optional<QDBusConnection> bus = {},
                            QString lockFile = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Lock {
        taken, // this process is now the one instance
        held,  // another process holds the lock
        failed // the lock file cannot be had: see lockError()
    };
    // Takes the lock without waiting. Touches nothing but the lock file and its private folder,
    // which is made 0700 and used only when it is a real folder of this user's own (never
    // through a link, never changed when another user owns it), in a runtime folder of this
    // user's own; needs no application object.
    Lock lock();
    // Why the last lock() failed: the path and the reason.
    QString lockError() const { return m_lockError; }
    // Starts answering activation requests under the name, taking it at once or as soon as an
    // instance that is going away gives it up. Call it once the process holds the lock. False
    // when there is no session bus.
    bool listen();
    // Asks the process that holds the name to come forward; true when it answered within
    // `timeoutMs`. An instance that holds the lock but is still starting gets `startingMs` to
    // take the name first (none when it is 0).
    QCoro::Task<bool> handOver(int timeoutMs = 5000, int startingMs = 15000);

Q_SIGNALS:
    // Another launch asked this instance to show its main window.
    void activated();

private:
    QDBusConnection& bus();

    QString m_serviceName;
    std::optional<QDBusConnection> m_bus;
    QString m_lockFile;
    QString m_lockError;
    int m_lockFd = -1;
    bool m_listening = false;
};

} // namespace quorb
