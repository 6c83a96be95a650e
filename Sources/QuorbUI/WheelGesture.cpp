#include "WheelGesture.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWheelEvent>

namespace quorb {

namespace {

QPointF pixels(const QWheelEvent& event) {
    if (!event.pixelDelta().isNull())
        return QPointF(event.pixelDelta());
    // Eighths of a degree; a notch is 15 degrees.
    return QPointF(event.angleDelta()) / 8.0;
}

// A mouse wheel turns in whole notches and tells no pixels; a touchpad tells fractions.
bool notched(const QWheelEvent& event) {
    const QPoint angle = event.angleDelta();
    return event.pixelDelta().isNull() && angle.x() % 120 == 0 && angle.y() % 120 == 0;
}

} // namespace

WheelGesture::WheelGesture(Handler handler, int quietMs, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler))
    , m_quiet(new QTimer(this))
    , m_quietMs(quietMs) {
    m_quiet->setSingleShot(true);
    m_quiet->setInterval(quietMs);
    connect(m_quiet, &QTimer::timeout, this, &WheelGesture::endSynthesized);
    QCoreApplication::instance()->installEventFilter(this);
}

WheelGesture::~WheelGesture() {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool WheelGesture::eventFilter(QObject* watched, QEvent* event) {
    // A wheel event reaches its window first, then the widgets under it: take it there, once.
    if (event->type() == QEvent::Wheel && watched->isWindowType())
        return feed(*static_cast<QWheelEvent*>(event));
    return QObject::eventFilter(watched, event);
}

bool WheelGesture::feed(const QWheelEvent& event) {
    const QPointF delta = pixels(event);
    switch (event.phase()) {
    case Qt::ScrollBegin:
        endSynthesized();
        m_handler(Phase::began, {});
        // Some systems carry the first distance on the begin event.
        return delta.isNull() ? false : m_handler(Phase::changed, delta);
    case Qt::ScrollUpdate:
        return m_handler(Phase::changed, delta);
    case Qt::ScrollEnd:
        return m_handler(Phase::ended, delta);
    case Qt::ScrollMomentum:
        return m_handler(Phase::momentum, delta);
    case Qt::NoScrollPhase:
        break;
    }
    if (notched(event))
        return m_handler(Phase::none, delta);
    const quint64 now = event.timestamp();
    if (m_active && now - m_last > quint64(m_quietMs))
        endSynthesized();
    m_last = now;
    if (!m_active) {
        m_active = true;
        m_handler(Phase::began, {});
    }
    m_quiet->start();
    return m_handler(Phase::changed, delta);
}

void WheelGesture::endSynthesized() {
    m_quiet->stop();
    if (!m_active)
        return;
    m_active = false;
    m_handler(Phase::ended, {});
}

} // namespace quorb
