/*
 * Connects the island to the desktop: screens come from Qt, everything about the pointer and the
 * panel's window from one X11 connection made in the constructor. Where that connection is null,
 * screens are still listed, but pointer() gives a default value and the setters do nothing.
 * Pointer positions are converted to Qt's logical coordinates before they leave.
 */
#include "DesktopNotchEnvironment.h"

#include "X11Desktop.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace quorb::lecture {

DesktopNotchEnvironment::DesktopNotchEnvironment()
    : x11_(X11Desktop::create()) {}

DesktopNotchEnvironment::~DesktopNotchEnvironment() = default;

bool DesktopNotchEnvironment::available() const {
    return x11_ != nullptr;
}

bool DesktopNotchEnvironment::isBuiltInName(const QString& name) {
    // The match is by prefix and case-sensitive: "eDP-1" counts as built in, "HDMI-1" does not.
    for (const char* prefix : {"eDP", "LVDS", "DSI"}) {
        if (name.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

QList<NotchEnvironment::Screen> DesktopNotchEnvironment::screens() const {
    QList<Screen> list;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        Screen s;
        s.name = screen->name();
        s.frame = screen->geometry();
        s.builtIn = isBuiltInName(screen->name());
        s.primary = screen == primary;
        list.append(s);
    }
    return list;
}

NotchEnvironment::Pointer DesktopNotchEnvironment::pointer() const {
    Pointer pointer;
    if (!x11_)
        return pointer;
    const X11Desktop::Pointer native = x11_->pointer();
    // X reports device pixels; Qt's global coordinates are logical per screen.
    QPointF position = native.position;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        const qreal ratio = screen->devicePixelRatio();
        // Only the size is scaled; the origin is taken as the same in both systems. With a
        // 1920x1080 screen at 0,0 and ratio 2, the native point 3000,1000 lies in the 3840x2160
        // device rectangle and becomes 1500,500. A point on no screen keeps its native value.
        const QRect device(g.topLeft(), g.size() * ratio);
        if (device.contains(native.position)) {
            position = g.topLeft() + QPointF(native.position - g.topLeft()) / ratio;
            break;
        }
    }
    pointer.position = position;
    pointer.leftDown = native.leftDown;
    pointer.dragChangeCount = x11_->dragChangeCount();
    return pointer;
}

void DesktopNotchEnvironment::setInputRegion(QWidget* panel, const QRegion& region, bool whole) {
    if (x11_ && panel)
        x11_->setInputRegion(panel->windowHandle(), region, whole);
}

void DesktopNotchEnvironment::setPointerActivity(std::function<void()> callback) {
    if (x11_)
        x11_->setPointerActivity(std::move(callback));
}

bool DesktopNotchEnvironment::needsShapedPanel() const {
    return x11_ && !x11_->compositing();
}

void DesktopNotchEnvironment::preparePanel(QWidget* panel) {
    if (x11_ && panel)
        x11_->keepOffTaskBar(panel->windowHandle());
}

} // namespace quorb::lecture
