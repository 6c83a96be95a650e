#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPoint>
#include <QRegion>
#include <QtGlobal>

#include <functional>
#include <memory>

class QWindow;

namespace quorb {

// What a floating overlay needs of an X11 server that Qt does not offer: the global pointer and
// button state, whether a drag-and-drop is under way in any application, an input shape that
// lets clicks through, and keeping a window off the task bar. Works through Qt's own connection,
// so it exists only on the xcb platform (X11, or XWayland under a Wayland session).
class X11Desktop : public QAbstractNativeEventFilter {
public:
    struct Pointer {
        QPoint position; // global, in device pixels
        bool leftDown = false;
    };

    // Null unless the application runs on the xcb platform with a connection.
    static std::unique_ptr<X11Desktop> create();
    ~X11Desktop() override;

    Pointer pointer() const;
    // Grows each time a drag source takes the drag-and-drop selection, in any application.
    quint64 dragChangeCount() const { return dragChanges_; }

    // Called on the main thread after the pointer moved or a button went down or up anywhere on
    // the screen (in any application, during grabs too); a burst of input gives one call.
    void setPointerActivity(std::function<void()> callback);

    // Sets the window's input shape: pointer events outside `region` (logical pixels, window
    // coordinates) go to whatever lies beneath. A null region restores the whole window.
    void setInputRegion(QWindow* window, const QRegion& region, bool whole) const;
    // Whether a compositing manager runs: without one, transparent pixels of a window show
    // black, so an overlay must cut its window to its shape.
    bool compositing() const;
    // Off the task bar and pager, on every desktop.
    void keepOffTaskBar(QWindow* window) const;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Connection;
    explicit X11Desktop(std::unique_ptr<Connection> connection);

    std::unique_ptr<Connection> connection_;
    quint64 dragChanges_ = 0;
    std::function<void()> pointerActivity_;
    bool activityPending_ = false;
    QObject context_;
};

} // namespace quorb
