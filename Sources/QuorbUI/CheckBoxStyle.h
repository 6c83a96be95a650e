#pragma once

#include "Theme.h"

#include <QProxyStyle>

namespace quorb {

// The look of a check box on the dark theme: a raised rounded square with the edge colour's
// border, filled with the accent and checked in `onAccent` when on.
class CheckBoxStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit CheckBoxStyle(const Theme& theme);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;

private:
    Theme m_theme;
};

} // namespace quorb
