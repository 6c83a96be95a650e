#include "CloseKeys.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeySequence>
#include <QWidget>

namespace quorb {

CloseKeys::CloseKeys(QWidget* window)
    : QObject(window)
    , m_window(window) {}

CloseKeys* CloseKeys::install(QWidget* window) {
    auto* keys = new CloseKeys(window);
    auto* close = new QAction(QStringLiteral("Close"), window);
    close->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    close->setShortcutContext(Qt::WindowShortcut);
    connect(close, &QAction::triggered, window, &QWidget::close);
    window->addAction(close);
    window->installEventFilter(keys);
    return keys;
}

bool CloseKeys::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Show:
        // Shown before it is activated: the window the user was in is still the active one.
        m_giveBack = false;
        if (QWidget* active = QApplication::activeWindow(); active && active != m_window)
            m_opener = active;
        break;
    case QEvent::Close:
        // Asked while it still has the keyboard: hiding may take it away first.
        m_giveBack = QApplication::activeWindow() == m_window;
        break;
    case QEvent::Hide:
        if (m_giveBack && m_opener && m_opener->isVisible() && !m_opener->isMinimized())
            m_opener->activateWindow();
        m_giveBack = false;
        break;
    default:
        break;
    }
    return false;
}

} // namespace quorb
