#include "FocusRing.h"

#include "Accessibility.h"
#include "KeyboardFocus.h"
#include "Theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quorb {

FocusRing::FocusRing(QWidget* parent, qreal radius)
    : QWidget(parent)
    , m_radius(radius)
    , m_color(Theme::standard().accent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    Accessibility::setDecorative(this);
    hide();
}

FocusRing* FocusRing::attach(QWidget* target, qreal radius) {
    auto* ring = new FocusRing(target, radius);
    ring->m_target = target;
    ring->watch();
    return ring;
}

FocusRing* FocusRing::around(QWidget* target, const QMargins& outset, qreal radius) {
    auto* ring = new FocusRing(target->parentWidget(), radius);
    ring->m_target = target;
    ring->m_outset = outset;
    ring->watch();
    return ring;
}

void FocusRing::watch() {
    m_target->installEventFilter(this);
    // A click or a key elsewhere changes whether the focus shows.
    connect(&KeyboardFocus::instance(), &KeyboardFocus::changed, this, &FocusRing::follow);
    follow();
}

bool FocusRing::wanted(const QWidget* widget) {
    return widget && widget->hasFocus() &&
           widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void FocusRing::paint(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, lineWidth));
    painter.setBrush(Qt::NoBrush);
    const qreal inset = lineWidth / 2;
    QPainterPath path;
    path.addRoundedRect(rect.adjusted(inset, inset, -inset, -inset),
                        std::max<qreal>(0, radius - inset), std::max<qreal>(0, radius - inset));
    painter.drawPath(path);
    painter.restore();
}

void FocusRing::setRing(const QRect& rect, bool shown) {
    if (geometry() != rect)
        setGeometry(rect);
    if (shown) {
        raise();
        show();
    } else {
        hide();
    }
}

void FocusRing::setColor(const QColor& color) {
    m_color = color;
    update();
}

void FocusRing::follow() {
    if (!m_target)
        return;
    if (m_outset)
        setRing(m_target->geometry().marginsAdded(*m_outset),
                wanted(m_target) && m_target->isVisible());
    else
        setRing(m_target->rect(), wanted(m_target));
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::Show:
        case QEvent::Hide:
            follow();
            break;
        case QEvent::ChildAdded:
            // A child added later would cover the ring.
            if (isVisible())
                raise();
            break;
        default:
            break;
        }
    }
    return false;
}

void FocusRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_radius, m_color);
}

} // namespace quorb
