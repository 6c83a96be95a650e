#include "AppStyle.h"

#include "FocusRing.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolTip>

namespace quorb {

namespace {

constexpr int indicatorSize = 14;
constexpr int indicatorLabelSpacing = 8;
const char* const indicatorShown = "quorbScrollIndicatorShown";

// Whether `widget` (a scroll bar, or its area) belongs to an area whose indicator stays.
bool keepsIndicator(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea*>(w))
            return w->property(indicatorShown).toBool();
        if (w->isWindow())
            break;
    }
    return false;
}

} // namespace

AppStyle::AppStyle(const Theme& theme)
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    , m_theme(theme) {}

void AppStyle::showScrollIndicator(QAbstractScrollArea* area) {
    area->setProperty(indicatorShown, true);
    // The bars and the area keep what the style said when they were made.
    for (QWidget* widget :
         {static_cast<QWidget*>(area->verticalScrollBar()),
          static_cast<QWidget*>(area->horizontalScrollBar()), static_cast<QWidget*>(area)}) {
        QEvent changed(QEvent::StyleChange);
        QCoreApplication::sendEvent(widget, &changed);
    }
}

QPalette AppStyle::palette(const Theme& theme) {
    QPalette look;
    look.setColor(QPalette::Window, theme.ground);
    look.setColor(QPalette::WindowText, theme.ink);
    // Lists and text areas sit on the ground like the windows; fields, menus and popups draw
    // their own raised surfaces.
    look.setColor(QPalette::Base, theme.ground);
    look.setColor(QPalette::AlternateBase, theme.raised);
    look.setColor(QPalette::Text, theme.ink);
    look.setColor(QPalette::PlaceholderText, theme.inkSoft);
    look.setColor(QPalette::Button, theme.raised);
    look.setColor(QPalette::ButtonText, theme.ink);
    look.setColor(QPalette::BrightText, theme.onAccent);
    look.setColor(QPalette::Highlight, theme.accent);
    look.setColor(QPalette::HighlightedText, theme.onAccent);
    look.setColor(QPalette::ToolTipBase, theme.raisedHigh);
    look.setColor(QPalette::ToolTipText, theme.ink);
    look.setColor(QPalette::Link, theme.accentText);
    look.setColor(QPalette::LinkVisited, theme.accentText);
    // The bevel shades Fusion derives its frames from, kept within the dark greys.
    look.setColor(QPalette::Light, theme.raisedHigh);
    look.setColor(QPalette::Midlight, theme.raisedHigh);
    look.setColor(QPalette::Mid, theme.raised);
    look.setColor(QPalette::Dark, theme.ground);
    look.setColor(QPalette::Shadow, Qt::black);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        look.setColor(QPalette::Disabled, role, theme.inkSoft);
    // No etched light copy under disabled text: on a dark ground it would outshine the rest.
    look.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);
    look.setColor(QPalette::Disabled, QPalette::Highlight, theme.raisedHigh);
    return look;
}

void AppStyle::apply(const Theme& theme) {
    if (!qobject_cast<AppStyle*>(QApplication::style()))
        QApplication::setStyle(new AppStyle(theme));
    const QPalette look = palette(theme);
    QApplication::setPalette(look);
    // Tooltips keep a palette of their own, from the desktop: yellow unless told.
    QToolTip::setPalette(look);
}

QPalette AppStyle::standardPalette() const {
    return palette(m_theme);
}

void AppStyle::polish(QPalette& palette) {
    palette = AppStyle::palette(m_theme);
}

int AppStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                          const QWidget* widget) const {
    switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
        return indicatorSize;
    case PM_CheckBoxLabelSpacing:
        return indicatorLabelSpacing;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int AppStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                        QStyleHintReturn* returnData) const {
    switch (hint) {
    // Scroll bars lie over the content and show while it scrolls: none where nothing scrolls,
    // and no row changes width when a list grows past its view.
    case SH_ScrollBar_Transient:
        return keepsIndicator(widget) ? 0 : 1;
    case SH_ToolTipLabel_Opacity:
        return 255;
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                             QPainter* painter, const QWidget* widget) const {
    switch (element) {
    case PE_IndicatorCheckBox:
        drawCheckBox(option, painter);
        return;
    case PE_FrameFocusRect:
        // A switch shows the keyboard's focus as the kit's buttons do: the ring round all of it.
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget);
            button && button->isCheckable() && !qobject_cast<const QPushButton*>(widget)) {
            if (option->state & State_KeyboardFocusChange)
                FocusRing::paint(*painter, QRectF(button->rect()), 5, m_theme.accent);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    case PE_PanelMenu:
        drawSurface(option->rect, m_theme.raised, painter);
        return;
    case PE_FrameMenu:
        // The panel draws the edge.
        return;
    case PE_PanelTipLabel:
        drawSurface(option->rect, m_theme.raisedHigh, painter);
        return;
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void AppStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const {
    QProxyStyle::drawControl(element, option, painter, widget);
    // A plain button's own outline marks the default button as well as the focused one: the
    // keyboard's focus is the kit's ring, in the accent's lighter red, which stands out from the
    // button's grey as from the ground.
    if (element == CE_PushButton && (option->state & State_HasFocus) &&
        (option->state & State_KeyboardFocusChange))
        FocusRing::paint(*painter, QRectF(option->rect), 3, m_theme.accentText);
}

// A raised rounded square with the edge colour's border, filled with the accent and checked in
// `onAccent` when on.
void AppStyle::drawCheckBox(const QStyleOption* option, QPainter* painter) const {
    const bool on = option->state & State_On;
    const bool enabled = option->state & State_Enabled;
    const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor fill = on ? m_theme.accent : m_theme.raised;
    if (!enabled && on)
        fill = m_theme.raisedHigh;
    painter->setPen(QPen(on ? fill : m_theme.edge, 1));
    painter->setBrush(fill);
    painter->drawRoundedRect(box, 3.5, 3.5);
    if (on) {
        QPainterPath check;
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

// A popup's surface: `fill` inside a one-pixel edge.
void AppStyle::drawSurface(const QRect& rect, const QColor& fill, QPainter* painter) const {
    painter->save();
    painter->fillRect(rect, fill);
    painter->setPen(QPen(m_theme.edge, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5));
    painter->restore();
}

} // namespace quorb
