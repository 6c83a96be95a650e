#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quorb {

// One running application per user. An exclusive lock on a file in the user's runtime folder,
// held for the process's life, decides which process is the one; the session bus only carries
// a second launch's request that the running one bring its main window forward, so the
// application is never stranded in the background on a desktop without a tray.
class SingleInstance : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    // The object path that serves the name, derived from it as the desktop convention asks.
    static QString objectPath(const QString& serviceName);
    // "<name>.lock" in the runtime folder's "quorb" folder ($XDG_RUNTIME_DIR, else the cache
    // folder, which is the user's own as well).
    static QString lockFile(const QString& serviceName);
    // The error an instance on its way out answers an activation request with.
    static QString quittingError(const QString& serviceName);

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
    // instance that is going away gives it up. Call it once the process holds the lock. From the
    // moment `leaving` returns true, requests are answered with `quittingError`. False when
    // there is no session bus.
    bool listen(std::function<bool()> leaving = {});
    // Gives the name up and answers no more requests: the instance is on its way out. Its lock
    // stays until it is destroyed, when the files it guards are written.
    void stopListening();
    // Whether an activation request is answered now.
    bool answering() const { return m_listening && !(m_leaving && m_leaving()); }
    // Answers one activation request from the bus: `activated()`, or, on the way out, the
    // `quittingError`.
    void answerActivation();

    enum class HandOver {
        answered,  // the running instance came forward
        lockTaken, // none runs any more: this process holds the lock now
        unanswered // the one that holds the lock did not answer
    };
    // Asks the running instance to come forward, waiting at most `answerMs` for its answer. An
    // instance that holds the lock but not the name is starting (it takes the name in a moment)
    // or quitting (it frees the lock once it ends): either is waited for, up to `waitMs` (up to
    // `busLessWaitMs` without a session bus, where only the lock can be watched).
    QCoro::Task<HandOver> handOver(int answerMs, int waitMs);
    static constexpr int busLessWaitMs = 2000;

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
    std::function<bool()> m_leaving;
};

} // namespace quorb
