/*
 * Turns a count into a D-Bus signal, which is sent without waiting for any answer.
 */
#include "LauncherBadge.h"

#include <QDBusMessage>
#include <QVariantMap>

namespace quorb {

LauncherBadge::LauncherBadge(QDBusConnection bus, QString desktopFile)
    : m_bus(std::move(bus))
    , m_appUri(QStringLiteral("application://") + desktopFile) {}

void LauncherBadge::show(qint64 count) {
    QDBusMessage update = QDBusMessage::createSignal(
        QStringLiteral("/app/quorb/Quorb/LauncherEntry"),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    // Zero and negative counts still send an update, with count 0 and count-visible false, so that
    // a dock takes down a number it showed before.
    const bool visible = count >= 1;
    update << m_appUri
           << QVariantMap{{QStringLiteral("count"), visible ? count : qint64(0)},
                          {QStringLiteral("count-visible"), visible}};
    m_bus.send(update);
}

} // namespace quorb
