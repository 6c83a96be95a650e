#include "KeptInside.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace quorb {

namespace {

QPointer<QWidget>& theMainWindow() {
    static QPointer<QWidget> window;
    return window;
}

QScreen* screenFor(const QWidget* over) {
    if (over && over->screen())
        return over->screen();
    if (const QWidget* main = mainWindow(); main && main->screen())
        return main->screen();
    return QGuiApplication::primaryScreen();
}

// The desktop's frame around `window`: its own once it has shown, else the main window's, the
// best guess for a window of the same desktop.
QSize frameMargins(const QWidget& window) {
    const QSize own = window.frameGeometry().size() - window.size();
    if (own.width() > 0 || own.height() > 0)
        return own;
    if (const QWidget* main = mainWindow(); main && main != &window && main->isVisible())
        return main->frameGeometry().size() - main->size();
    return {0, 0};
}

class AfterFirstFrame : public QObject {
public:
    AfterFirstFrame(QWindow* window, std::function<void()> step)
        : QObject(window)
        , m_step(std::move(step)) {
        window->installEventFilter(this);
        QTimer::singleShot(500, this, &AfterFirstFrame::run);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, &AfterFirstFrame::run);
        }
        return false;
    }

private:
    void run() {
        if (!m_step)
            return;
        const std::function<void()> step = std::move(m_step);
        m_step = nullptr;
        deleteLater();
        step();
    }

    std::function<void()> m_step;
};

} // namespace

QSize leastSize(const QWidget& window) {
    QSize least = window.minimumSize();
    if (QLayout* layout = window.layout())
        least = least.expandedTo(layout->totalMinimumSize());
    return least;
}

void setMainWindow(QWidget* window) {
    theMainWindow() = window;
}

QWidget* mainWindow() {
    return theMainWindow();
}

QPoint keptInside(const QRect& frame, const QRect& room) {
    return {std::clamp(frame.left(), room.left(),
                       std::max(room.left(), room.right() + 1 - frame.width())),
            std::clamp(frame.top(), room.top(),
                       std::max(room.top(), room.bottom() + 1 - frame.height()))};
}

void keptInside(QWidget& window, const QWidget* over) {
    // Qt would size a window never sized by its content as it shows; the bounds below need it now.
    if (!window.testAttribute(Qt::WA_Resized))
        window.adjustSize();
    QScreen* screen = screenFor(over);
    if (!screen)
        return;
    // A window not shown yet belongs to the primary screen until told otherwise.
    if (!window.isVisible() && window.screen() != screen)
        window.setScreen(screen);
    const QRect room = screen->availableGeometry();
    const QSize margins = frameMargins(window);
    const QSize size = window.size().boundedTo(room.size() - margins).expandedTo(leastSize(window));
    if (size != window.size())
        window.resize(size);
    QRect frame(QPoint(), size + margins);
    const QWidget* centre = over && over->isVisible() ? over->window() : nullptr;
    frame.moveCenter(centre ? centre->frameGeometry().center() : room.center());
    window.move(keptInside(frame, room));
    if (!window.isVisible()) {
        afterFirstFrame(window, [shown = QPointer<QWidget>(&window)] {
            if (shown && shown->isVisible())
                fitFrameToScreen(*shown);
        });
    }
}

void fitFrameToScreen(QWidget& window) {
    const QScreen* screen = window.screen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    const QRect frame = window.frameGeometry();
    if (room.contains(frame))
        return;
    const QSize margins = frame.size() - window.size();
    const QSize size = window.size().boundedTo(room.size() - margins).expandedTo(leastSize(window));
    if (size != window.size())
        window.resize(size);
    const QPoint place = keptInside(QRect(frame.topLeft(), size + margins), room);
    if (place != frame.topLeft())
        window.move(place);
}

void afterFirstFrame(QWidget& window, std::function<void()> step) {
    if (!window.windowHandle())
        window.winId();
    if (QWindow* handle = window.windowHandle())
        new AfterFirstFrame(handle, std::move(step));
    else
        step();
}

} // namespace quorb
