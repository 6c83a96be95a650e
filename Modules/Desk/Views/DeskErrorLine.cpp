/*
 * Shows a failure text on a rounded translucent plate and hides itself while there is none. A new
 * text replaces the label child; the height and size hint come from that label plus the padding.
 */
#include "DeskErrorLine.h"

#include "ClampedText.h"
#include "Theme.h"

#include <QPainter>

namespace quorb::desk {

namespace {
constexpr int padX = 8;
constexpr int padY = 4;
} // namespace

DeskErrorLine::DeskErrorLine(const Theme& theme, QWidget* parent)
    : QWidget(parent)
    , m_theme(theme) {
    setAttribute(Qt::WA_TranslucentBackground);
    hide();
}

void DeskErrorLine::setText(const QString& text) {
    // The label is part of the test, so that a repeated text is skipped only when the label really
    // stands for it.
    if (text == m_text && (m_label || text.isEmpty()))
        return;
    m_text = text;
    delete m_label;
    m_label = nullptr;
    if (!text.isEmpty()) {
        m_label = new ClampedText(text, m_theme.small, m_theme.accentText, 2, this);
        m_label->show();
    }
    setAccessibleName(text);
    setVisible(!text.isEmpty());
    // A fresh label has no geometry, and Qt sends a resize event only when the size changes. The
    // handler ignores its argument, so null will do.
    resizeEvent(nullptr);
    updateGeometry();
    update();
}

QStringList DeskErrorLine::lines() const {
    return m_label ? m_label->linesAt(width() - 2 * padX) : QStringList();
}

int DeskErrorLine::heightForWidth(int width) const {
    return m_label ? m_label->heightForWidth(width - 2 * padX) + 2 * padY : 0;
}

QSize DeskErrorLine::sizeHint() const {
    return m_label ? m_label->sizeHint() + QSize(2 * padX, 2 * padY) : QSize();
}

void DeskErrorLine::resizeEvent(QResizeEvent*) {
    if (m_label)
        m_label->setGeometry(padX, padY, width() - 2 * padX, height() - 2 * padY);
}

void DeskErrorLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor plate = m_theme.ground;
    plate.setAlphaF(0.94f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(plate);
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
}

} // namespace quorb::desk
