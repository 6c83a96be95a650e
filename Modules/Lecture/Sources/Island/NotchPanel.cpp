/*
 * Sets up a fixed 640 by 320 transparent window, inside which the island grows and shrinks without
 * the window being resized. It refuses the keyboard until setAllowKey lets it in, and reports
 * through event() when it stops being the active window.
 */
#include "NotchPanel.h"

#include <QEvent>
#include <QWindow>

namespace quorb::lecture {

NotchPanel::NotchPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setWindowTitle(QStringLiteral("Lecture island"));
    setFixedSize(640, 320);
}

void NotchPanel::setAllowKey(bool allow) {
    if (allowKey_ == allow)
        return;
    allowKey_ = allow;
    setAttribute(Qt::WA_X11DoNotAcceptFocus, !allow);
    setAttribute(Qt::WA_ShowWithoutActivating, !allow);
    // The native window exists only after creation. Changing its flag directly avoids
    // QWidget::setWindowFlag, which would hide the panel.
    if (QWindow* window = windowHandle())
        window->setFlag(Qt::WindowDoesNotAcceptFocus, !allow);
}

bool NotchPanel::event(QEvent* event) {
    if (event->type() == QEvent::WindowDeactivate)
        emit resignedKey();
    return QWidget::event(event);
}

} // namespace quorb::lecture
