#include "ElidedLabel.h"

#include <QResizeEvent>

namespace quorb {

ElidedLabel::ElidedLabel(QString text, QWidget* parent)
    : QLabel(parent)
    , m_full(std::move(text)) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(0);
    setText(m_full);
}

QSize ElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(m_full), QLabel::sizeHint().height()};
}

void ElidedLabel::setFullText(QString text) {
    if (text == m_full)
        return;
    m_full = std::move(text);
    updateGeometry();
    setText(width() > 0 ? fontMetrics().elidedText(m_full, Qt::ElideRight, width()) : m_full);
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
}

} // namespace quorb
