#pragma once

#include "Theme.h"

#include <QPalette>
#include <QProxyStyle>

class QAbstractScrollArea;

namespace quorb {

// The application's one look, made from the theme: Fusion's controls in the theme's dark
// palette, with the kit's check box, menus and tooltips on raised surfaces with a hairline edge,
// and scroll bars laid over the content that show only while something scrolls. Every window,
// menu, tooltip, dialog and popup follows it without a style or palette of its own.
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit AppStyle(const Theme& theme);

    // The scroll bars of `area` stand beside its content whenever there is more to scroll to,
    // not only while it scrolls: for a column whose last controls would otherwise lie out of
    // sight with nothing to say so.
    static void showScrollIndicator(QAbstractScrollArea* area);

    // The palette every window starts from: light ink on the ground, raised surfaces for fields,
    // menus and tooltips, the accent for selections; disabled text soft and never etched.
    static QPalette palette(const Theme& theme);

    // Makes this style, its palette and the tooltips' palette the application's. Call it once,
    // before the first window: widgets made earlier keep what they resolved then.
    static void apply(const Theme& theme);

    QPalette standardPalette() const override;
    void polish(QPalette& palette) override;
    using QProxyStyle::polish;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

private:
    void drawCheckBox(const QStyleOption* option, QPainter* painter) const;
    void drawSurface(const QRect& rect, const QColor& fill, QPainter* painter) const;

    Theme m_theme;
};

} // namespace quorb
