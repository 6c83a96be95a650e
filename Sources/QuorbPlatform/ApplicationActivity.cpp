/*
 * Mirrors Qt's application state in one flag and signals the change to active.
 */
#include "ApplicationActivity.h"

#include <QGuiApplication>

namespace quorb {

ApplicationActivity::ApplicationActivity(QObject* parent)
    : QObject(parent) {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The signal reports only later changes, so the present state is read here.
        m_active = QGuiApplication::applicationState() == Qt::ApplicationActive;
        connect(app, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { setActive(state == Qt::ApplicationActive); });
    }
}

void ApplicationActivity::setActive(bool active) {
    // Repeated states are dropped, so becameActive marks only a step from inactive to active.
    if (active == m_active)
        return;
    m_active = active;
    if (active)
        Q_EMIT becameActive();
}

} // namespace quorb
