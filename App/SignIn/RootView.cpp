#include "RootView.h"

#include "LoadingView.h"
#include "MenuBar.h"
#include "ReadingOrder.h"
#include "ShellView.h"
#include "SignInView.h"
#include "Spinner.h"
#include "TextPaint.h"

#include <QAction>
#include <QGridLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace quorb {

RootView::RootView(AppModel& model, MenuBar& menuBar, const Theme& theme, SleepFn pollSleep,
                   QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_menuBar(menuBar)
    , m_theme(theme)
    , m_pollSleep(std::move(pollSleep)) {
    ViewText::fill(this, m_theme.ground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    connect(&m_model, &AppModel::phaseChanged, this, &RootView::showPhase);
    showPhase();
}

void RootView::setOverlay(QWidget* overlay) {
    if (m_overlay)
        m_overlay->deleteLater();
    m_overlay = overlay;
    if (!overlay)
        return;
    overlay->setParent(this);
    overlay->setGeometry(rect());
    overlay->raise();
    overlay->show();
}

void RootView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QPointer<QWidget> window = this->window();
    m_menuBar.openMain = [window] {
        if (!window)
            return;
        if (window->isMinimized())
            window->showNormal();
        else
            window->show();
        window->raise();
        window->activateWindow();
    };
    m_model.start();
}

void RootView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_overlay)
        m_overlay->setGeometry(rect());
}

void RootView::showPhase() {
    const AppModel::Phase& phase = m_model.phase();
    // A screen keeps its own state while its phase lasts: the same phase never rebuilds it.
    if (m_shown && m_shown->kind() == phase.kind() && m_shown->account() == phase.account())
        return;
    m_shown = phase;
    if (m_screen) {
        m_screen->hide();
        // Later: the phase may change from inside the old screen's own handlers.
        m_screen->deleteLater();
    }
    m_screen = makeScreen(phase);
    // The shell titles the window after the screen it shows; every other phase is "quorb".
    if (!phase.is(AppModel::Phase::Kind::signedIn))
        window()->setWindowTitle(QStringLiteral("quorb"));
    layout()->addWidget(m_screen);
    m_screen->show();
    emit sidebarChanged();
    if (m_overlay)
        m_overlay->raise();
    // The keyboard's focus went with the old screen: the new one's first control takes it,
    // unless the screen gave it to one of its own meanwhile (Desk's compose field does).
    QTimer::singleShot(0, m_screen, [screen = m_screen] {
        if (screen)
            focusScreen(screen);
    });
}

void RootView::focusScreen(QWidget* screen) {
    const QWidget* focus = screen->window()->focusWidget();
    if (focus && focus->isVisible() && screen->isAncestorOf(focus))
        return;
    if (QWidget* first = ReadingOrder::firstTabStop(screen))
        first->setFocus(Qt::OtherFocusReason);
}

QWidget* RootView::makeScreen(const AppModel::Phase& phase) {
    switch (phase.kind()) {
    case AppModel::Phase::Kind::checking: {
        auto* checking = new QWidget(this);
        checking->setObjectName(QStringLiteral("checking"));
        auto* grid = new QGridLayout(checking);
        grid->addWidget(new Spinner(Spinner::Size::regular, m_theme.inkSoft, checking), 0, 0,
                        Qt::AlignCenter);
        return checking;
    }
    case AppModel::Phase::Kind::loading:
        return new LoadingView(m_model, m_theme, this);
    case AppModel::Phase::Kind::signedOut:
        return new SignInView(m_model, m_theme, m_pollSleep, this);
    case AppModel::Phase::Kind::signedIn:
        break;
    }
    auto* shell = new ShellView(m_model, *phase.account(), checkForUpdates, m_theme,
                                ShellServices{shellSleep, modules, nullptr}, this);
    shell->setObjectName(QStringLiteral("shell"));
    shell->setSidebarHidden(m_sidebarHidden);
    connect(shell, &ShellView::sidebarChanged, this, [this, shell] {
        if (m_screen != shell)
            return;
        m_sidebarHidden = shell->sidebarHidden();
        emit sidebarChanged();
    });
    return shell;
}

ShellView* RootView::shell() const {
    return qobject_cast<ShellView*>(m_screen.data());
}

void RootView::openSocial(const QUrl& url) {
    if (ShellView* view = shell())
        view->openSocial(url);
}

void RootView::toggleSidebar() {
    // Nothing to show or hide on the sign-in and loading screens.
    if (ShellView* view = shell())
        view->toggleSidebar();
}

bool RootView::sidebarShown() const {
    if (const ShellView* view = shell())
        return view->sidebarShown();
    return !m_sidebarHidden;
}

void RootView::setSidebarAction(QAction* action) {
    action->setCheckable(true);
    const auto update = [this, action] {
        action->setEnabled(shell() != nullptr);
        action->setChecked(sidebarShown());
    };
    update();
    connect(action, &QAction::triggered, this, &RootView::toggleSidebar);
    // The check mark says what shows, also where the shell folded the sidebar away by itself.
    connect(this, &RootView::sidebarChanged, action, update);
}

} // namespace quorb
