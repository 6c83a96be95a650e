#include "PlainButton.h"

#include "FocusRing.h"

#include <QKeyEvent>
#include <QLayout>

namespace quorb {

PlainButton::PlainButton(QWidget* parent)
    : QAbstractButton(parent) {
    FocusRing::attach(this);
}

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

bool PlainButton::clickOnReturn(QAbstractButton& button, QKeyEvent* event) {
    if ((event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) || event->isAutoRepeat())
        return false;
    button.click();
    event->accept();
    return true;
}

void PlainButton::keyPressEvent(QKeyEvent* event) {
    if (!clickOnReturn(*this, event))
        QAbstractButton::keyPressEvent(event);
}

} // namespace quorb
