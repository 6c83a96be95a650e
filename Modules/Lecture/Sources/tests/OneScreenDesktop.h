#pragma once

#include "NotchEnvironment.h"

namespace quorb::lecture::fakes {

// One 1280 x 800 screen and the pointer away from the island, for tests with no desktop to ask
// (the offscreen platform has no X server).
class OneScreenDesktop : public NotchEnvironment {
public:
    bool available() const override { return true; }
    QList<Screen> screens() const override {
        return {{QStringLiteral("HDMI-1"), QRectF(0, 0, 1280, 800), 0, -1, -1, false, true}};
    }
    Pointer pointer() const override { return {QPointF(640, 600), false, 0}; }
    void setInputRegion(QWidget*, const QRegion&, bool) override {}
    void preparePanel(QWidget*) override {}
};

} // namespace quorb::lecture::fakes
