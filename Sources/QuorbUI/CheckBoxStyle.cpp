/*
 * Draws check box indicators from the theme's colours and leaves other primitives and metrics to
 * the Fusion base style. pixelMetric() sets the indicator's size, and drawPrimitive() scales the
 * box and its tick to the rectangle it is handed.
 */
#include "CheckBoxStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

namespace quorb {

CheckBoxStyle::CheckBoxStyle(const Theme& theme)
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    , m_theme(theme) {}

int CheckBoxStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                               const QWidget* widget) const {
    if (metric == PM_IndicatorWidth || metric == PM_IndicatorHeight)
        return 14;
    if (metric == PM_CheckBoxLabelSpacing)
        return 8;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

void CheckBoxStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                  QPainter* painter, const QWidget* widget) const {
    if (element != PE_IndicatorCheckBox) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const bool on = option->state & State_On;
    const bool enabled = option->state & State_Enabled;
    // Inset by half a pixel so that the 1 px border falls on whole pixels; a 14 px indicator gives
    // a box 13 px wide.
    const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor fill = on ? m_theme.accent : m_theme.raised;
    // Only a disabled box that is on changes its fill; a disabled one that is off looks like an
    // enabled one.
    if (!enabled && on)
        fill = m_theme.raisedHigh;
    // When on, the border takes the fill's colour and disappears into it.
    painter->setPen(QPen(on ? fill : m_theme.edge, 1));
    painter->setBrush(fill);
    painter->drawRoundedRect(box, 3.5, 3.5);
    if (on) {
        QPainterPath check;
        // The tick's points are fractions of the box: at 13 px wide it starts 0.24 x 13 = 3.12 px
        // from the left edge.
        check.moveTo(box.left() + box.width() * 0.24, box.top() + box.height() * 0.52);
        check.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.71);
        check.lineTo(box.left() + box.width() * 0.77, box.top() + box.height() * 0.30);
        painter->setPen(QPen(enabled ? m_theme.onAccent : m_theme.inkSoft, 1.8, Qt::SolidLine,
                             Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(check);
    }
    painter->restore();
}

} // namespace quorb
