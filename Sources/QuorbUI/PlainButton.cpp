#include "PlainButton.h"

#include <QLayout>

namespace quorb {

QSize PlainButton::sizeHint() const {
    return layout() ? layout()->sizeHint() : QSize();
}

QSize PlainButton::minimumSizeHint() const {
    return layout() ? layout()->minimumSize() : QSize();
}

void PlainButton::showOnly(QWidget* child) {
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PlainButton::paintEvent(QPaintEvent*) {}

} // namespace quorb
