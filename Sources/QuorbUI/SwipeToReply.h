#pragma once

#include "WheelGesture.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace quorb {

// A two-finger sideways swipe over a row replies to it: the row slides with the fingers, a
// swipe long enough calls the reply action once, and the row springs back when they lift.
// The list sets `hovered`; rows read `key` and `offset`. Main thread only.
class SwipeToReply : public QObject {
    Q_OBJECT
public:
    // Scrolling distance that fires the reply (strictly above), how far a row follows the
    // fingers, and the furthest it slides.
    static constexpr double fireDistance = 70;
    static constexpr double follow = 0.6;
    static constexpr double maxOffset = 56;
    // A gesture is sideways when its first movement is more than this times as wide as tall.
    static constexpr double sideways = 1.5;

    explicit SwipeToReply(QObject* parent = nullptr);

    // The row under the pointer that can be replied to; empty when none.
    void setHovered(const QString& key) { m_hovered = key; }
    QString hovered() const { return m_hovered; }
    // The row being swiped (kept after the gesture; its offset is then 0) and its displacement.
    QString key() const { return m_key; }
    double offset() const { return m_offset; }

    // Stores `onReply` (replacing an earlier one) and starts watching the wheel unless it does.
    void start(std::function<void(const QString& key)> onReply);
    // Stops watching; again does nothing. Destroying the object does not stop the watcher
    // (which then lets every event through): its owner stops it first.
    void stop();
    bool isWatching() const { return m_monitor != nullptr; }

    // The tick played when a swipe fires. Linux has no haptic device: the default does nothing.
    void setHaptic(std::function<void()> haptic) { m_haptic = std::move(haptic); }
    // How long the quiet gap that begins and ends an X11 gesture lasts.
    void setQuietInterval(int ms) { m_quietMs = ms; }

signals:
    void keyChanged(const QString& key);
    void offsetChanged(double offset);

private:
    bool handle(WheelGesture::Phase phase, QPointF delta);
    void setKey(const QString& key);
    void setOffset(double offset);

    QString m_hovered;
    QString m_key;
    double m_offset = 0;
    QPointer<WheelGesture> m_monitor;
    std::optional<QString> m_candidate;
    std::optional<bool> m_horizontal;
    double m_dx = 0;
    bool m_fired = false;
    std::function<void(const QString&)> m_onReply = [](const QString&) {};
    std::function<void()> m_haptic = [] {};
    int m_quietMs = WheelGesture::defaultQuietMs;
    QVariantAnimation* m_spring;
};

} // namespace quorb
