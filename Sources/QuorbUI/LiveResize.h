#pragma once

#include <QObject>

class QTimer;

namespace quorb {

// Whether a window of the application is being resized by the user right now. Qt reports no
// live resize: a resize of a shown top-level window starts one, and a quiet interval without
// another resize ends it.
class LiveResize : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultQuietMs = 200;

    // Watches every window of the application (an event filter on it).
    explicit LiveResize(int quietMs = defaultQuietMs, QObject* parent = nullptr);
    ~LiveResize() override;

    // The application's watcher, made on first use on the main thread.
    static LiveResize& shared();

    bool isResizing() const { return m_resizing; }

signals:
    void resizingChanged(bool resizing);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void set(bool resizing);

    QTimer* m_quiet;
    bool m_resizing = false;
};

} // namespace quorb
