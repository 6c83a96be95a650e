#pragma once

#include "NotchEnvironment.h"

#include <memory>

namespace quorb {
class X11Desktop;
}

namespace quorb::lecture {

// The island's desktop on X11 (XWayland included). Linux screens have no camera housing, so
// every screen reports no notch. Unavailable on other platforms.
class DesktopNotchEnvironment : public NotchEnvironment {
public:
    DesktopNotchEnvironment();
    ~DesktopNotchEnvironment() override;

    bool available() const override;
    QList<Screen> screens() const override;
    Pointer pointer() const override;
    void setInputRegion(QWidget* panel, const QRegion& region, bool whole) override;
    void preparePanel(QWidget* panel) override;
    bool needsShapedPanel() const override;
    void setPointerActivity(std::function<void()> callback) override;

    // Connector names of panels built into a laptop.
    static bool isBuiltInName(const QString& name);

private:
    std::unique_ptr<X11Desktop> x11_;
};

} // namespace quorb::lecture
