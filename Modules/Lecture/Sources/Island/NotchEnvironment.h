#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QString>

#include <functional>

class QWidget;

namespace quorb::lecture {

// What the island needs of the desktop: its screens, the global pointer, drags of any
// application and click-through. The desktop one works on X11; tests bring their own.
class NotchEnvironment {
public:
    struct Screen {
        QString name;
        QRectF frame;               // global, logical pixels, y downwards
        double topInset = 0;        // the camera housing's height; 0 without one
        double auxiliaryLeft = -1;  // widths of the menu-bar areas left and right of a notch,
        double auxiliaryRight = -1; // -1 when the screen has none
        bool builtIn = false;
        bool primary = false;
    };

    struct Pointer {
        QPointF position; // global, logical pixels
        bool leftDown = false;
        quint64 dragChangeCount = 0; // grows when any application starts a drag
    };

    virtual ~NotchEnvironment() = default;

    // False where the island cannot work (no X11): it then stays hidden.
    virtual bool available() const = 0;
    virtual QList<Screen> screens() const = 0;
    virtual Pointer pointer() const = 0;
    // Pointer events reach `panel` only inside `region` (panel coordinates); everywhere when
    // `whole`.
    virtual void setInputRegion(QWidget* panel, const QRegion& region, bool whole) = 0;
    // Called whenever the pointer moves or a button changes anywhere on the screen, where the
    // desktop can tell; the island otherwise follows the pointer by polling.
    virtual void setPointerActivity(std::function<void()> callback) { (void)callback; }
    // Whether the panel must be cut to the island's shape, because transparent pixels would
    // not show what lies beneath (no compositing manager).
    virtual bool needsShapedPanel() const { return false; }
    // Called once the panel has a native window, before and after it is first shown.
    virtual void preparePanel(QWidget* panel) = 0;
};

} // namespace quorb::lecture
