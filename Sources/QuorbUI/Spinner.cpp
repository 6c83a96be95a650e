/*
 * Draws a ring of spokes whose bright one moves round while the widget is shown. The timer
 * advances `m_step` and asks for a repaint, and `paintEvent` derives every spoke's opacity from
 * that step. Hiding stops the timer but keeps the step, so the ring resumes where it was.
 */
#include "Spinner.h"

#include <QPainter>
#include <QTimer>

namespace quorb {

namespace {
constexpr int spokes = 12;
}

Spinner::Spinner(Size size, const QColor& color, QWidget* parent)
    : QWidget(parent)
    , m_side(size == Size::small ? 16 : 32)
    , m_color(color)
    , m_timer(new QTimer(this)) {
    setFixedSize(m_side, m_side);
    setAttribute(Qt::WA_TranslucentBackground);
    // Integer division gives 83 ms a step, so a turn takes 996 ms.
    m_timer->setInterval(1000 / spokes);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % spokes;
        update();
    });
}

QSize Spinner::sizeHint() const {
    return {m_side, m_side};
}

bool Spinner::isSpinning() const {
    return m_timer->isActive();
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_timer->start();
}

void Spinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer->stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = m_side;
    const qreal width = side / 9.0 + 0.5;
    painter.translate(side / 2, side / 2);
    for (int i = 0; i < spokes; ++i) {
        // The leading spoke is brightest; the ones behind it fade out.
        const int age = (m_step - i + spokes) % spokes;
        QColor color = m_color;
        color.setAlphaF(1.0 - 0.75 * age / (spokes - 1));
        QPen pen(color, width, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.save();
        painter.rotate(360.0 * i / spokes);
        // The outer end stops half a pen width short of the edge, which leaves room for the round
        // cap.
        painter.drawLine(QPointF(0, -side * 0.22), QPointF(0, -side / 2 + width / 2));
        painter.restore();
    }
}

} // namespace quorb
