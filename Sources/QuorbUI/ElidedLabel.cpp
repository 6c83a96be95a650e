#include "ElidedLabel.h"

#include <QFontMetricsF>
#include <QResizeEvent>

#include <cmath>

namespace quorb {

ElidedLabel::ElidedLabel(QString text, QWidget* parent)
    : QLabel(parent)
    , m_full(std::move(text)) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(0);
    setText(m_full);
}

ElidedLabel* ElidedLabel::shrinkable(QString text, QWidget* parent) {
    auto* label = new ElidedLabel(std::move(text), parent);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    label->setMinimumWidth(1);
    return label;
}

QSize ElidedLabel::sizeHint() const {
    // Rounded up: the width a layout gives from a rounded-down advance would cut the line.
    const QMargins margins = contentsMargins();
    return {int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_full))) + margins.left() +
                margins.right(),
            QLabel::sizeHint().height()};
}

void ElidedLabel::setFullText(QString text) {
    if (text == m_full)
        return;
    m_full = std::move(text);
    updateGeometry();
    setText(width() > 0 ? elided() : m_full);
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    setText(elided());
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // Another font (a row that becomes the open one) cuts the line elsewhere.
    if (event->type() == QEvent::FontChange && width() > 0)
        setText(elided());
}

QString ElidedLabel::elided() const {
    // Within the margins (an indent, say): the text is drawn there, and cut where it ends.
    return QFontMetricsF(font()).elidedText(m_full, Qt::ElideRight, contentsRect().width());
}

} // namespace quorb
