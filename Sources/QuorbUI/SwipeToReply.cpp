/*
 * Turns the phases of a scroll gesture into the offset of one row and at most one reply. The
 * beginning fixes the row, the first movement fixes whether the gesture is sideways, later
 * movements slide the row, and the end springs it back to 0. Gestures that are not sideways return
 * false throughout, so the list beneath still scrolls.
 */
#include "SwipeToReply.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace quorb {

SwipeToReply::SwipeToReply(QObject* parent)
    : QObject(parent)
    , m_spring(new QVariantAnimation(this)) {
    // A short spring with a little overshoot.
    m_spring->setDuration(400);
    // OutBack runs past its end value before settling, so the offset briefly crosses 0 to the
    // other side.
    QEasingCurve curve(QEasingCurve::OutBack);
    curve.setOvershoot(0.6);
    m_spring->setEasingCurve(curve);
    connect(m_spring, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setOffset(value.toDouble()); });
}

void SwipeToReply::start(std::function<void(const QString& key)> onReply) {
    // An empty function is replaced by one that does nothing, so handle can call it without a
    // check.
    m_onReply = onReply ? std::move(onReply) : [](const QString&) {};
    if (m_monitor)
        return;
    // The watcher belongs to the application and holds this object weakly.
    QPointer<SwipeToReply> self(this);
    // The quiet interval is read here only: a new one takes effect at the next start after a stop.
    m_monitor = new WheelGesture(
        [self](WheelGesture::Phase phase, QPointF delta) {
            return self ? self->handle(phase, delta) : false;
        },
        m_quietMs, QCoreApplication::instance());
}

void SwipeToReply::stop() {
    delete m_monitor.data();
    m_monitor = nullptr;
}

bool SwipeToReply::handle(WheelGesture::Phase phase, QPointF delta) {
    switch (phase) {
    case WheelGesture::Phase::began:
        // Fixed for the whole gesture, even if the pointer comes over another row meanwhile.
        m_candidate = m_hovered.isEmpty() ? std::nullopt : std::optional<QString>(m_hovered);
        m_horizontal.reset();
        m_dx = 0;
        m_fired = false;
        return false;
    case WheelGesture::Phase::changed: {
        if (!m_candidate)
            return false;
        bool horizontal = false;
        if (m_horizontal) {
            horizontal = *m_horizontal;
        } else if (delta.x() != 0 || delta.y() != 0) {
            // Decided once: (9, 5) is sideways since 9 > 7.5, while (6, 4) is not since 6 > 6
            // fails.
            m_horizontal = std::abs(delta.x()) > sideways * std::abs(delta.y());
            horizontal = *m_horizontal;
        }
        if (!horizontal)
            return false;
        m_spring->stop();
        m_dx += delta.x();
        setKey(*m_candidate);
        // The sum itself is not clamped: 70 gives an offset of 42, and from about 93 on the row
        // stands at 56.
        setOffset(std::clamp(follow * m_dx, -maxOffset, maxOffset));
        if (std::abs(m_dx) > fireDistance && !m_fired) {
            m_fired = true;
            m_haptic();
            m_onReply(*m_candidate);
        }
        return true;
    }
    case WheelGesture::Phase::ended: {
        m_candidate.reset();
        const bool wasHorizontal = m_horizontal.value_or(false);
        m_horizontal.reset();
        if (!wasHorizontal)
            return false;
        m_spring->stop();
        m_spring->setStartValue(m_offset);
        m_spring->setEndValue(0.0);
        m_spring->start();
        return true;
    }
    case WheelGesture::Phase::momentum:
    case WheelGesture::Phase::none:
        return false;
    }
    return false;
}

void SwipeToReply::setKey(const QString& key) {
    if (m_key == key)
        return;
    m_key = key;
    emit keyChanged(key);
}

void SwipeToReply::setOffset(double offset) {
    if (m_offset == offset)
        return;
    m_offset = offset;
    emit offsetChanged(offset);
}

} // namespace quorb
