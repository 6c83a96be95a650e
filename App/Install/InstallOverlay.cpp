/*
 * Turns the state of Install into three views over a host widget: a sheet with the move offer, a
 * card for a ready update and a short-lived toast. Signals from Install and ComposeActivity, and
 * the host's show event, lead to the refresh methods, which read the current state afresh and show
 * or hide their view; place() then positions and raises the card and the toast. Button clicks go
 * straight to Install, whose signals bring the result back here. No view is newly shown while the
 * host is hidden; the show event catches up.
 */
#include "InstallOverlay.h"

#include "ComposeActivity.h"
#include "Install.h"
#include "InstallCard.h"
#include "Theme.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quorb {

namespace {

constexpr double toastSeconds = 6;

// A sheet the user cannot close by other means than its buttons. Quitting the application
// closes it as it closes every window: a window that refuses to close stops the quit.
class Sheet : public QDialog {
public:
    using QDialog::QDialog;
    // QDialog calls this for Escape and for a close request; doing nothing keeps the sheet open
    // until Install withdraws the offer.
    void reject() override {}

protected:
    void showEvent(QShowEvent* event) override {
        QDialog::showEvent(event);
        qApp->installEventFilter(this);
    }
    void hideEvent(QHideEvent* event) override {
        qApp->removeEventFilter(this);
        QDialog::hideEvent(event);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter runs before the application handles the quit and closes its windows, so
        // closeEvent() finds the flag set. Returning false lets the event go on.
        if (watched == qApp && event->type() == QEvent::Quit)
            m_quitting = true;
        return false;
    }
    void closeEvent(QCloseEvent* event) override {
        // QDialog::closeEvent() calls reject() and refuses the close if the dialog is still
        // visible, as it is here, so a quit has to bypass it.
        if (m_quitting)
            event->accept();
        else
            QDialog::closeEvent(event);
    }

private:
    bool m_quitting = false;
};

// Text on a capsule of the raised colour with a 1-pixel inner edge.
class Toast : public QLabel {
public:
    Toast(const Theme& theme, QWidget* parent)
        : QLabel(parent)
        , m_theme(theme) {
        setTextFormat(Qt::PlainText);
        setFont(theme.small);
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, theme.ink);
        setPalette(palette);
        setContentsMargins(12, 6, 12, 6);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // This painter must end before QLabel paints the text, since a widget can have only
            // one active painter at a time; the inner block ends it.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const QRectF outer = QRectF(rect());
            const qreal r = outer.height() / 2;
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_theme.raised);
            painter.drawRoundedRect(outer, r, r);
            painter.setPen(QPen(m_theme.edge, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(outer.adjusted(0.5, 0.5, -0.5, -0.5), r - 0.5, r - 0.5);
        }
        QLabel::paintEvent(event);
    }

private:
    const Theme& m_theme;
};

// Clears the toast after its time, or at once when the overlay goes away first.
QCoro::Task<void> expire(QPointer<Install> install, SleepFn sleep, CancelToken cancel) {
    // The parameters are taken by value because the coroutine outlives the call that starts it,
    // and Install through a QPointer because it may be gone by then. An exception from the sleep
    // still leads on to toastDone().
    try {
        co_await sleep(toastSeconds, cancel);
    } catch (...) {
    }
    if (install)
        install->toastDone();
}

} // namespace

// m_sheet must be initialised before m_moveCard, which takes it as its parent.
InstallOverlay::InstallOverlay(QWidget* host, Install& install, ComposeActivity& drafts,
                               const Theme& theme, SleepFn sleep)
    : QObject(host)
    , m_host(host)
    , m_install(&install)
    , m_drafts(&drafts)
    , m_theme(theme)
    , m_sleep(std::move(sleep))
    , m_sheet(new Sheet(host))
    , m_moveCard(new InstallCard(theme, QStringLiteral("Move quorb to Applications?"), m_sheet))
    , m_updateCard(new InstallCard(theme, QString(), host))
    , m_toast(new Toast(theme, host)) {
    m_sheet->setObjectName(QStringLiteral("moveSheet"));
    m_sheet->setWindowTitle(QStringLiteral("quorb"));
    m_sheet->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    m_sheet->setWindowModality(Qt::WindowModal);
    m_sheet->setAutoFillBackground(true);
    QPalette sheetPalette = m_sheet->palette();
    sheetPalette.setColor(QPalette::Window, theme.ground);
    m_sheet->setPalette(sheetPalette);
    auto* sheetLayout = new QVBoxLayout(m_sheet);
    sheetLayout->setContentsMargins(8, 8, 8, 8);
    sheetLayout->setSizeConstraint(QLayout::SetFixedSize);
    sheetLayout->addWidget(m_moveCard);
    QPushButton* notNow = m_moveCard->addButton(QStringLiteral("Not now"), false);
    notNow->setShortcut(QKeySequence(Qt::Key_Escape));
    QPushButton* move = m_moveCard->addButton(QStringLiteral("Move"), true);
    move->setDefault(true);
    connect(notNow, &QPushButton::clicked, &install, &Install::notNow);
    connect(move, &QPushButton::clicked, &install, &Install::move);

    m_updateCard->setObjectName(QStringLiteral("updateCard"));
    m_updateCard->setText(QStringLiteral("Restart now? Later installs it when you quit."));
    m_updateCard->hide();
    connect(m_updateCard->addButton(QStringLiteral("Later"), false), &QPushButton::clicked,
            &install, &Install::later);
    connect(m_updateCard->addButton(QStringLiteral("Restart"), true), &QPushButton::clicked,
            &install, &Install::restart);

    m_toast->setObjectName(QStringLiteral("updatedToast"));
    m_toast->hide();

    connect(&install, &Install::offerMoveChanged, this, &InstallOverlay::refreshSheet);
    connect(&install, &Install::moveErrorChanged, this, &InstallOverlay::refreshSheet);
    connect(&install, &Install::readyChanged, this, &InstallOverlay::refreshCard);
    connect(&drafts, &ComposeActivity::hasDraftChanged, this, &InstallOverlay::refreshCard);
    connect(&install, &Install::updatedToChanged, this, &InstallOverlay::refreshToast);
    host->installEventFilter(this);

    // Install may already hold state from before the connections were made.
    refreshSheet();
    refreshCard();
    refreshToast();
}

InstallOverlay::~InstallOverlay() {
    if (m_toastTimer)
        m_toastTimer->cancel();
}

bool InstallOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host) {
        switch (event->type()) {
        case QEvent::Show:
            // The sheet needs its window on screen; the rest waits for the first show, too.
            QTimer::singleShot(0, this, [this] {
                refreshSheet();
                refreshCard();
                refreshToast();
            });
            break;
        case QEvent::Resize:
            place();
            break;
        case QEvent::ChildAdded:
            // New screens of the host go on top; the overlay stays above them.
            QTimer::singleShot(0, this, &InstallOverlay::place);
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void InstallOverlay::refreshSheet() {
    if (!m_install)
        return;
    m_moveCard->setText(m_install->moveError().isEmpty()
                            ? QStringLiteral("Needed for automatic updates.")
                            : m_install->moveError());
    // Hiding the host does not close an open sheet; only a withdrawn offer does. After a failed
    // move the offer stands, so just the text changes.
    const bool show = m_install->offerMove() && m_host->isVisible();
    if (show && !m_sheet->isVisible()) {
        m_sheet->open();
        const QRect window = m_host->window()->geometry();
        // Centred after open(), when the size is settled: a window at x 100 and 1000 wide has its
        // centre at 599, so a 336-wide sheet starts at 431.
        m_sheet->move(window.center().x() - m_sheet->width() / 2, window.top());
        m_sheet->activateWindow();
    } else if (!show && m_sheet->isVisible() && !m_install->offerMove()) {
        m_sheet->hide();
    }
}

void InstallOverlay::refreshCard() {
    if (!m_install || !m_drafts)
        return;
    const auto& ready = m_install->ready();
    const bool show = ready && !m_drafts->hasDraft() && m_host->isVisible();
    if (!show) {
        m_updateCard->hide();
        // Kept while a draft merely hides the card, so its return is not recorded again; forgotten
        // once the update is gone.
        if (!ready)
            m_shownVersion.reset();
        return;
    }
    m_updateCard->setTitle(QStringLiteral("quorb ") + ready->version +
                           QStringLiteral(" is ready."));
    m_updateCard->show();
    place();
    // offered() stores the version in Preferences, after which staged() refuses it. It emits
    // nothing, so this method is not re-entered.
    if (m_shownVersion != ready->version) {
        m_shownVersion = ready->version;
        m_install->offered();
    }
}

void InstallOverlay::refreshToast() {
    if (!m_install)
        return;
    const QString version = m_install->updatedTo();
    if (version.isEmpty()) {
        m_toast->hide();
        return;
    }
    // The version stays set in Install, so the toast appears, and its time starts, once the host
    // is shown.
    if (!m_host->isVisible())
        return;
    m_toast->setText(QStringLiteral("Updated to ") + version);
    m_toast->adjustSize();
    m_toast->show();
    place();
    // A refresh while the toast is up does not start a second timer.
    if (!m_toastTimer) {
        m_toastTimer = CancelToken();
        expire(m_install, m_sleep, *m_toastTimer);
    }
}

void InstallOverlay::place() {
    const QRect area = m_host->rect();
    if (m_updateCard->isVisible()) {
        m_updateCard->adjustSize();
        // QRect::right() is left + width - 1, hence the + 1: in a host 1000 wide, a 320-wide card
        // starts at 1000 - 16 - 320 = 664.
        m_updateCard->move(area.right() + 1 - 16 - m_updateCard->width(), 16);
        m_updateCard->raise();
    }
    if (m_toast->isVisible()) {
        m_toast->move(area.center().x() - m_toast->width() / 2,
                      area.bottom() + 1 - 96 - m_toast->height());
        m_toast->raise();
    }
}

} // namespace quorb
