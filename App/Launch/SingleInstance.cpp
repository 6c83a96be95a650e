#include "SingleInstance.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>
#include <qcoro/qcorodbuspendingcall.h>

namespace quorb {

namespace {

const QString applicationInterface = QStringLiteral("org.freedesktop.Application");

// Answers the desktop's standard activation call on behalf of the instance.
class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit ApplicationAdaptor(SingleInstance* instance)
        : QDBusAbstractAdaptor(instance)
        , m_instance(instance) {}

public Q_SLOTS:
    void Activate(const QVariantMap& platformData) {
        Q_UNUSED(platformData);
        Q_EMIT m_instance->activated();
    }

private:
    SingleInstance* m_instance;
};

} // namespace

QString SingleInstance::objectPath(const QString& serviceName) {
    QString path = QLatin1Char('/') + serviceName;
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    path.replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}

SingleInstance::SingleInstance(QString serviceName, QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_serviceName(std::move(serviceName))
    , m_bus(std::move(bus)) {}

SingleInstance::~SingleInstance() {
    if (m_claimed) {
        m_bus.unregisterObject(objectPath(m_serviceName));
        m_bus.unregisterService(m_serviceName);
    }
}

bool SingleInstance::claim() {
    if (m_claimed)
        return true;
    if (!m_bus.isConnected() || !m_bus.interface())
        return true;
    // The object answers before the name is public, so no early request goes unanswered.
    if (!findChild<ApplicationAdaptor*>())
        new ApplicationAdaptor(this);
    const QString path = objectPath(m_serviceName);
    if (!m_bus.registerObject(path, this, QDBusConnection::ExportAdaptors))
        return false;
    const auto reply = m_bus.interface()->registerService(
        m_serviceName, QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        m_bus.unregisterObject(path);
        return false;
    }
    m_claimed = true;
    return true;
}

QCoro::Task<bool> SingleInstance::handOver(int timeoutMs) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        m_serviceName, objectPath(m_serviceName), applicationInterface, QStringLiteral("Activate"));
    call << QVariantMap{};
    const QDBusMessage reply = co_await m_bus.asyncCall(call, timeoutMs);
    co_return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace quorb

#include "SingleInstance.moc"
