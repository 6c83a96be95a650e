/*
 * Follows one D-Bus name: a watcher calls onChange when the name gains or loses an owner,
 * isRunning() asks the bus for the state at that moment, and quit() sends a request without
 * waiting. The name is fixed at construction, where one that fails the validity check is replaced
 * by the default.
 */
#include "DBusStandaloneWatch.h"

#include "Logging.h"
#include "Preferences.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QRegularExpression>
#include <QVariantMap>

namespace quorb::lecture {

namespace {

// A well-known name: two or more dot-separated elements, none starting with a digit.
bool isWellKnownName(const QString& name) {
    // The whole text: "$" alone would also match before a final line break.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[A-Za-z_-][A-Za-z0-9_-]*(\\.[A-Za-z_-][A-Za-z0-9_-]*)+")));
    return name.size() <= 255 && pattern.match(name).hasMatch();
}

} // namespace

QString DBusStandaloneWatch::defaultName() {
    return QString::fromLatin1(Logging::lectureIdentifier);
}

QString DBusStandaloneWatch::configuredName() {
    const Preferences defaults;
    const std::optional<QString> stored = defaults.stringValue(nameKey);
    if (stored && isWellKnownName(stored->trimmed()))
        return stored->trimmed();
    return defaultName();
}

// Object paths allow no hyphen, so it becomes an underscore: "org.example.my-app" gives
// "/org/example/my_app".
QString DBusStandaloneWatch::objectPath(const QString& name) {
    QString path = QStringLiteral("/") + name;
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    path.replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}

// m_watcher is built from m_name and m_bus, so both must stay declared before it in the class.
DBusStandaloneWatch::DBusStandaloneWatch(QString name, QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_name(isWellKnownName(name) ? std::move(name) : defaultName())
    , m_bus(std::move(bus))
    , m_watcher(new QDBusServiceWatcher(m_name, m_bus,
                                        QDBusServiceWatcher::WatchForRegistration |
                                            QDBusServiceWatcher::WatchForUnregistration,
                                        this)) {
    // onChange is looked up at each signal, so it can be set after construction.
    const auto report = [this] {
        if (onChange)
            onChange();
    };
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, report);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, report);
}

bool DBusStandaloneWatch::isRunning() const {
    if (!m_bus.isConnected() || !m_bus.interface())
        return false;
    return m_bus.interface()->isServiceRegistered(m_name).value();
}

void DBusStandaloneWatch::quit() {
    if (!m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        m_name, objectPath(m_name), QStringLiteral("org.freedesktop.Application"),
        QStringLiteral("ActivateAction"));
    // ActivateAction takes the action's name, its parameters and platform data; "quit" needs
    // neither of the last two, so both are empty. Auto-start is off because the bus could
    // otherwise launch the application just to deliver the request.
    call << QStringLiteral("quit") << QVariantList{} << QVariantMap{};
    // Its going away arrives through the watcher; no answer is awaited.
    call.setAutoStartService(false);
    m_bus.asyncCall(call);
    qCInfo(lectureLog, "asked %s to quit", qPrintable(m_name));
}

} // namespace quorb::lecture
