#include "LiveResize.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace quorb {

LiveResize::LiveResize(int quietMs, QObject* parent)
    : QObject(parent)
    , m_quiet(new QTimer(this)) {
    m_quiet->setSingleShot(true);
    m_quiet->setInterval(quietMs);
    connect(m_quiet, &QTimer::timeout, this, [this] { set(false); });
    qApp->installEventFilter(this);
}

LiveResize::~LiveResize() {
    if (qApp)
        qApp->removeEventFilter(this);
}

LiveResize& LiveResize::shared() {
    // Parented to the application, so it goes before the application does.
    static LiveResize* instance = new LiveResize(defaultQuietMs, qApp);
    return *instance;
}

bool LiveResize::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched->isWidgetType()) {
        const auto* widget = static_cast<QWidget*>(watched);
        // Windows being laid out before they are first shown are not resized by anyone.
        if (widget->isWindow() && widget->isVisible()) {
            set(true);
            m_quiet->start();
        }
    }
    return QObject::eventFilter(watched, event);
}

void LiveResize::set(bool resizing) {
    if (m_resizing == resizing)
        return;
    m_resizing = resizing;
    emit resizingChanged(resizing);
}

} // namespace quorb
