#pragma once

#include "StandaloneWatch.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusServiceWatcher;

namespace quorb::lecture {

// The standalone application as a well-known name on the session bus: it runs while the name
// has an owner, and it is asked to quit through its org.freedesktop.Application "quit" action.
// Processes are never looked for by name.
class DBusStandaloneWatch : public QObject, public StandaloneWatch {
    Q_OBJECT
public:
    // The setting that holds the name, in the standard preferences.
    static inline const QString nameKey = QStringLiteral("quorb.lecture.standaloneName");
    // The standalone application's identifier, used unless the setting names a valid bus name.
    static QString defaultName();
    // The name the setting asks for, or the default when it is missing or no valid bus name.
    static QString configuredName();

    explicit DBusStandaloneWatch(QString name = configuredName(),
                                 QDBusConnection bus = QDBusConnection::sessionBus(),
                                 QObject* parent = nullptr);

    bool isRunning() const override;
    void quit() override;
    const QString& name() const { return m_name; }

    // The object path of the application's interface: "/" and the name with "." as "/".
    static QString objectPath(const QString& name);

private:
    QString m_name;
    QDBusConnection m_bus;
    QDBusServiceWatcher* m_watcher;
};

} // namespace quorb::lecture
