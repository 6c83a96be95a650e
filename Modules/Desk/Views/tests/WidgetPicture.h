#pragma once

#include <QApplication>
#include <QImage>
#include <QWidget>

namespace quorb::test {

// `view` drawn at `width` and the height it asks for there, in a window of its own size, with no
// text focused (a focused text shows its cursor). Leaves `view` without a parent.
inline QImage pictureAtWidth(QWidget& view, int width) {
    QWidget window;
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.resize(width, view.heightForWidth(width));
    view.setParent(&window);
    view.setGeometry(window.rect());
    view.show();
    window.show();
    QApplication::processEvents();
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    const QImage image = window.grab().toImage();
    view.setParent(nullptr);
    return image;
}

} // namespace quorb::test
