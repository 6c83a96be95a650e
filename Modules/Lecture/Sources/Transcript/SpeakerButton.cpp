#include "SpeakerButton.h"

#include <QPainter>

namespace quorb::lecture {

SpeakerButton::SpeakerButton(QWidget* parent)
    : QToolButton(parent) {
    setPopupMode(QToolButton::InstantPopup);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void SpeakerButton::setSpeaker(const QString& text, const QFont& font, const QColor& color) {
    m_speaker = text;
    m_color = color;
    setFont(font);
    updateGeometry();
    update();
}

QSize SpeakerButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_speaker), metrics.height()};
}

void SpeakerButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor color = m_color;
    // A pressed or hovered button shows it takes clicks.
    if (isDown() || underMouse())
        color = color.lighter(125);
    painter.setPen(color);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_speaker);
    // The row draws the focus ring round it.
}

} // namespace quorb::lecture
