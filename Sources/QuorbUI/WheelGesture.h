#pragma once

#include <QObject>
#include <QPointF>

#include <functional>

class QTimer;
class QWheelEvent;

namespace quorb {

// Every wheel event of the application, as the phases of scroll gestures, handed to a handler
// that may swallow it before any widget sees it. Where the system gives phases (a touchpad
// under Wayland) they are passed on; where it gives none (X11), a touchpad's smooth events are
// grouped into gestures: the first after a quiet interval begins one, and the quiet interval
// after the last ends it. Notched mouse-wheel events carry no gesture.
class WheelGesture : public QObject {
    Q_OBJECT
public:
    enum class Phase { none, began, changed, ended, momentum };
    // Returns whether the event is swallowed. `delta` is the scrolling distance in pixels (for
    // a notched wheel, 15 per notch).
    using Handler = std::function<bool(Phase phase, QPointF delta)>;

    static constexpr int defaultQuietMs = 120;

    // Starts filtering the application's events at once; stops when destroyed.
    explicit WheelGesture(Handler handler, int quietMs = defaultQuietMs, QObject* parent = nullptr);
    ~WheelGesture() override;

    // Feeds one event as the filter would; returns whether it is swallowed.
    bool feed(const QWheelEvent& event);
    // Whether a gesture without system phases is running now.
    bool inSynthesizedGesture() const { return m_active; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void endSynthesized();

    Handler m_handler;
    QTimer* m_quiet;
    int m_quietMs;
    bool m_active = false;
    quint64 m_last = 0;
};

} // namespace quorb
