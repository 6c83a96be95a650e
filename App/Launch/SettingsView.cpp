#include "SettingsView.h"

#include "Accessibility.h"
#include "AppModel.h"
#include "MenuBar.h"
#include "Preferences.h"
#include "QButtonStyle.h"
#include "ServiceOrigin.h"
#include "SystemTray.h"
#include "TextBound.h"
#include "TextPaint.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace quorb {

SettingsView::SettingsView(AppModel& model, MenuBar& menuBar, const Theme& theme, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_menuBar(menuBar)
    , m_theme(theme) {
    ViewText::fill(this, m_theme.ground);
    setFixedWidth(360);

    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(20, 20, 20, 20);
    m_stack->setSpacing(12);

    m_keepRunning = new QCheckBox(QStringLiteral("Keep quorb running in the background"), this);
    m_keepRunning->setObjectName(QStringLiteral("keepRunning"));
    m_keepRunning->setFont(m_theme.label);
    QPalette palette = m_keepRunning->palette();
    palette.setColor(QPalette::WindowText, m_theme.ink);
    // Switched off where the desktop has no tray: it reads as off.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, m_theme.inkSoft);
    m_keepRunning->setPalette(palette);
    // Only the user's changes are stored: loading the value on show blocks this signal.
    connect(m_keepRunning, &QCheckBox::toggled, this, &SettingsView::keepRunningChanged);
    m_stack->addWidget(m_keepRunning);

    m_keepRunningNote = ViewText::label(QString(), m_theme.small, m_theme.inkSoft, this, true);
    m_keepRunningNote->setObjectName(QStringLiteral("keepRunningNote"));
    m_stack->addWidget(m_keepRunningNote);
    showKeepRunning();

    auto* divider = new QFrame(this);
    Accessibility::setDecorative(divider);
    divider->setFixedHeight(1);
    ViewText::fill(divider, m_theme.edge);
    m_stack->addWidget(divider);

    connect(&m_model, &AppModel::phaseChanged, this, &SettingsView::showAccount);
    showAccount();
}

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    showKeepRunning();
    // The window opens on something that a stray Space or Return cannot hurt: never on Sign
    // Out, which Qt would pick when the switch is off for want of a tray.
    if (!event->spontaneous())
        harmless()->setFocus(Qt::OtherFocusReason);
}

QWidget* SettingsView::harmless() const {
    return m_keepRunning->isEnabled() ? static_cast<QWidget*>(m_keepRunning) : window();
}

void SettingsView::showKeepRunning() {
    // Without a tray, nothing brings back a window closed while quorb runs on: closing quits.
    const bool tray = SystemTray::available();
    const QSignalBlocker quiet(m_keepRunning);
    m_keepRunning->setEnabled(tray);
    m_keepRunning->setChecked(tray && m_menuBar.keepRunning());
    m_keepRunningNote->setText(tray ? QStringLiteral("Closing the window doesn't quit: quorb, and "
                                                     "the Lecture island, stay in the system tray.")
                                    : QStringLiteral("This desktop has no system tray, so closing "
                                                     "the window quits quorb."));
}

void SettingsView::keepRunningChanged(bool keepRunning) {
    if (keepRunning == m_menuBar.keepRunning())
        return;
    m_menuBar.defaults().setValue(QStringLiteral("quorb.keepRunning"), keepRunning);
    m_menuBar.refresh();
}

void SettingsView::showAccount() {
    // The lines are made anew: a focus inside the old ones goes to the switch above them, or
    // to the window.
    const QWidget* focus = window()->focusWidget();
    const bool hadFocus = m_account && focus && m_account->isAncestorOf(focus);
    if (m_account) {
        // Later: its Sign Out button may be the one whose click changed the phase.
        m_stack->removeWidget(m_account);
        m_account->setObjectName(QString());
        m_account->hide();
        m_account->deleteLater();
    }
    m_account = new QWidget(this);
    m_account->setObjectName(QStringLiteral("account"));
    auto* lines = new QVBoxLayout(m_account);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(12);

    const auto& account = m_model.phase().account();
    if (account) {
        lines->addWidget(ViewText::label(
            QStringLiteral("Signed in as ") + TextBound::name(account->name) +
                QStringLiteral(" (") + TextBound::name(account->username) + QStringLiteral(")"),
            m_theme.label, m_theme.ink, m_account, true));
        const QString where = m_model.session().isMock()
                                  ? QStringLiteral("Mock mode: nothing is sent.")
                                  : QStringLiteral("Server: ") + ServiceOrigin::current().host;
        lines->addWidget(ViewText::label(where, m_theme.small, m_theme.inkSoft, m_account, true));
        auto* signOut = new QPushButton(QStringLiteral("Sign Out"), m_account);
        signOut->setObjectName(QStringLiteral("signOut"));
        QButtonStyle::apply(signOut, QButtonStyle::Kind::quiet);
        connect(signOut, &QPushButton::clicked, this, [this] { m_model.signOut(); });
        auto* row = new QHBoxLayout;
        row->addWidget(signOut);
        row->addStretch(1);
        lines->addLayout(row);
    } else {
        lines->addWidget(ViewText::label(QStringLiteral("Not signed in."), m_theme.label,
                                         m_theme.inkSoft, m_account));
    }
    m_stack->addWidget(m_account);
    if (hadFocus)
        harmless()->setFocus(Qt::OtherFocusReason);
}

} // namespace quorb
