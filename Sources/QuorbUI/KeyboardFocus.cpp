#include "KeyboardFocus.h"

#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QWidget>

namespace quorb {

namespace {

bool isModifier(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

// A menu opened from the keyboard starts on its first item, as a menu bar's does: a screen
// reader hears where it is, and Return chooses without a Down first.
void startOnFirstItem(QMenu* menu) {
    QPointer<QMenu> guard(menu);
    QMetaObject::invokeMethod(
        menu,
        [guard] {
            if (!guard || !guard->isVisible() || guard->activeAction() ||
                !KeyboardFocus::instance().isOn())
                return;
            for (QAction* action : guard->actions()) {
                if (action->isVisible() && action->isEnabled() && !action->isSeparator()) {
                    guard->setActiveAction(action);
                    return;
                }
            }
        },
        Qt::QueuedConnection);
}

} // namespace

KeyboardFocus::KeyboardFocus(QObject* parent)
    : QObject(parent) {}

KeyboardFocus& KeyboardFocus::instance() {
    static QPointer<KeyboardFocus> one;
    if (!one)
        one = new KeyboardFocus(qApp);
    return *one;
}

void KeyboardFocus::install() {
    static QPointer<KeyboardFocus> watching;
    if (!qApp || watching == &instance())
        return;
    watching = &instance();
    qApp->installEventFilter(watching);
}

void KeyboardFocus::mark(QWidget* window, bool on) {
    if (window->testAttribute(Qt::WA_KeyboardFocusChange) != on)
        window->setAttribute(Qt::WA_KeyboardFocusChange, on);
}

void KeyboardFocus::setOn(bool on) {
    if (on == m_on)
        return;
    m_on = on;
    for (QWidget* window : QApplication::topLevelWidgets())
        mark(window, on);
    // The styles draw the focus frame in the control itself.
    if (QWidget* focus = QApplication::focusWidget())
        focus->update();
    emit changed(on);
}

bool KeyboardFocus::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
        if (!isModifier(static_cast<QKeyEvent*>(event)->key()))
            setOn(true);
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        setOn(false);
        break;
    case QEvent::FocusIn:
        switch (static_cast<QFocusEvent*>(event)->reason()) {
        case Qt::MouseFocusReason:
            setOn(false);
            break;
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
            setOn(true);
            break;
        default:
            break;
        }
        break;
    case QEvent::Show:
        if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
            auto* window = static_cast<QWidget*>(watched);
            mark(window, m_on);
            if (auto* menu = qobject_cast<QMenu*>(window); menu && m_on)
                startOnFirstItem(menu);
        }
        break;
    default:
        break;
    }
    return false;
}

} // namespace quorb
