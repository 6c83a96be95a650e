#include "LectureView.h"

#include "FlowLayout.h"
#include "FocusRing.h"
#include "Logging.h"
#include "ModuleController.h"
#include "QButtonStyle.h"
#include "ReadingOrder.h"
#include "Status.h"
#include "SystemTray.h"
#include "Theme.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quorb::lecture {

namespace {

const char* boolText(bool value) {
    return value ? "true" : "false";
}

void setColor(QWidget* widget, QPalette::ColorRole role, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(role, color);
    widget->setPalette(palette);
}

// A gap of `height` points above the next element.
void gap(QVBoxLayout* column, int height) {
    column->addSpacing(height);
}

// Listen and Stop: disabled for the moment a lecture starts or stops, it keeps the keyboard's
// focus meanwhile. Qt would hand the focus on to the next button, and back again, and a screen
// reader would read both.
class ListenButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    bool focusNextPrevChild(bool next) override {
        // Asked of a disabled button only as it is disabled, or hidden: Tab on a disabled
        // button goes to its parent. A hidden one hands the focus on.
        if (!isEnabled() && hasFocus() && isVisible())
            return true;
        return QPushButton::focusNextPrevChild(next);
    }
};

} // namespace

LectureView::LectureView(LectureController& lecture, const Theme& theme, QWidget* parent)
    : QWidget(parent)
    , m_lecture(&lecture)
    , m_theme(theme) {
    setWindowTitle(QStringLiteral("Lecture"));
    setAutoFillBackground(true);
    setColor(this, QPalette::Window, theme.ground);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The toolbar: the status, then the switch.
    auto* toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("lectureToolbar"));
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(12, 8, 12, 8);
    bar->addStretch(1);
    m_status = new Status(QString(), false, toolbar);
    bar->addSpacing(6);
    bar->addWidget(m_status);
    bar->addSpacing(6);
    m_switch = new QPushButton(toolbar);
    m_switch->setObjectName(QStringLiteral("lectureSwitch"));
    m_switch->setFlat(true);
    m_switch->setFont(theme.button);
    setColor(m_switch, QPalette::ButtonText, theme.ink);
    // A flat button draws no focus of its own.
    FocusRing::attach(m_switch, 5);
    bar->addWidget(m_switch);
    outer->addWidget(toolbar);
    connect(m_switch, &QPushButton::clicked, this, [this] {
        if (m_lecture)
            m_lecture->setOn(!m_lecture->isOn());
    });

    auto* scroll = new QScrollArea(this);
    // Tab goes to the buttons, and the page scrolls to show them: the area itself is no stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setColor(scroll->viewport(), QPalette::Window, theme.ground);
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    setColor(page, QPalette::Window, theme.ground);
    auto* pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    m_content = new QWidget(page);
    m_content->setObjectName(QStringLiteral("lectureContent"));
    // What a screen reader names while the focus waits here for a button.
    m_content->setAccessibleName(QStringLiteral("Lecture"));
    m_content->setMaximumWidth(560 + 2 * 28);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(28, 28, 28, 28);
    m_contentLayout->setSpacing(0);
    // At most 560 points of text, from the left edge.
    pageLayout->addWidget(m_content, 1, Qt::AlignTop);
    pageLayout->addStretch(0);
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);

    m_tick = new QTimer(this);
    m_tick->setObjectName(QStringLiteral("lectureStatusTick"));
    m_tick->setInterval(1000);
    connect(m_tick, &QTimer::timeout, this, [this] {
        if (m_lecture && m_statusLabel)
            m_statusLabel->setText(m_lecture->status());
    });

    m_lectureMenu = new QMenu(this);
    m_lectureMenu->setObjectName(QStringLiteral("lectureMenu"));
    m_lectureMenu->setToolTipsVisible(true);
    connect(m_lectureMenu, &QMenu::aboutToShow, this, [this] {
        // Nothing of it is chosen while it is being built.
        m_lectureMenu->clear();
        if (m_lecture)
            m_lecture->addMenuItems(*m_lectureMenu);
    });

    connect(&lecture, &LectureController::revised, this, &LectureView::rebuild);
    rebuild();
}

QString LectureView::toolbarStatus() const {
    if (!m_lecture)
        return QStringLiteral("off");
    if (m_lecture->isQuitting())
        return QStringLiteral("quitting");
    // Nothing says "listening" while nothing is heard.
    if (ControllerHost* host = m_lecture->host();
        host && host->state().kind == SessionState::Kind::listening)
        return host->waitsForMicrophone() ? QStringLiteral("microphone lost")
                                          : QStringLiteral("listening");
    if (m_lecture->isRunning())
        return m_lecture->hasAudioInput() ? QStringLiteral("ready")
                                          : QStringLiteral("no microphone");
    return m_lecture->isOn() ? QStringLiteral("not running") : QStringLiteral("off");
}

QString LectureView::screenLine() const {
    if (!m_lecture)
        return {};
    const LectureController& l = *m_lecture;
    return QStringLiteral("supported %1, on %2, allowed %3, standalone open %4, running %5, "
                          "problem %6")
        .arg(QLatin1String(boolText(l.isSupported())), QLatin1String(boolText(l.isOn())),
             QLatin1String(boolText(l.allowed())), QLatin1String(boolText(l.standaloneOpen())),
             QLatin1String(boolText(l.isRunning())),
             l.startProblem().value_or(QStringLiteral("none")));
}

QLabel* LectureView::note(const QString& text, QWidget* parent) const {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(m_theme.body);
    setColor(label, QPalette::WindowText, m_theme.inkSoft);
    return label;
}

QPushButton* LectureView::button(const QString& title, bool primary, QWidget* parent,
                                 QPushButton* made) const {
    QString text = title;
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QPushButton* pushButton = made ? made : new QPushButton(parent);
    pushButton->setText(text);
    QButtonStyle::apply(pushButton,
                        primary ? QButtonStyle::Kind::primary : QButtonStyle::Kind::quiet);
    pushButton->setObjectName(title);
    pushButton->setProperty(primaryProperty, primary);
    return pushButton;
}

void LectureView::rebuild() {
    if (!m_lecture)
        return;
    const QString state = toolbarStatus();
    m_status->setLabel(state);
    m_status->setActive(state == QStringLiteral("listening"));
    // The whole word: a dot 6 points across, 6 points of gap, then the label.
    m_status->setMinimumWidth(
        std::max(m_status->sizeHint().width(),
                 12 + QFontMetrics(m_theme.small).horizontalAdvance(state) + 2));
    m_switch->setText(m_lecture->isOn() ? QStringLiteral("Turn off") : QStringLiteral("Turn on"));
    m_switch->setEnabled(m_lecture->isSupported());

    // Within one shape only the running part's texts and its Listen button change: in place,
    // so that the focus stays where it is and a screen reader hears no control come and go.
    const QString shape = shapeShown();
    if (shape == m_shape) {
        refreshRunning();
        return;
    }
    m_shape = shape;
    m_tick->stop();
    m_statusLabel = nullptr;
    m_detailLabel = nullptr;
    m_islandLabel = nullptr;
    m_listen = nullptr;

    // Everything below the toolbar is made afresh. The old content goes only once the focus it
    // may hold has been handed to the new (Qt would hand it to whatever comes next in the
    // window, the sidebar's tips say).
    const QString focusSlot = focusedSlot();
    QList<QWidget*> old;
    while (QLayoutItem* item = m_contentLayout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            old.append(widget);
        delete item;
    }

    auto* title = new QLabel(QStringLiteral("Lecture"), m_content);
    title->setObjectName(QStringLiteral("lectureTitle"));
    title->setFont(m_theme.head);
    setColor(title, QPalette::WindowText, m_theme.ink);
    m_contentLayout->addWidget(title);
    gap(m_contentLayout, 8);
    auto* accentBar = new QWidget(m_content);
    accentBar->setFixedSize(40, 2);
    accentBar->setAutoFillBackground(true);
    setColor(accentBar, QPalette::Window, m_theme.accent);
    m_contentLayout->addWidget(accentBar);
    gap(m_contentLayout, 12);

    buildState(m_contentLayout);

    if (const std::optional<QString>& found = m_lecture->found()) {
        gap(m_contentLayout, 24);
        auto* line = new QLabel(*found, m_content);
        line->setObjectName(QStringLiteral("lectureFound"));
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(true);
        line->setFont(m_theme.small);
        setColor(line, QPalette::WindowText, m_theme.inkSoft);
        m_contentLayout->addWidget(line);
    }
    m_contentLayout->addStretch(1);

    for (int i = 0; i < m_contentLayout->count(); ++i) {
        if (QWidget* widget = m_contentLayout->itemAt(i)->widget())
            widget->show();
    }
    showLines();
    if (!focusSlot.isEmpty())
        handFocus(focusSlot);
    for (QWidget* widget : std::as_const(old)) {
        // A button of the old content may be what asked for this: it goes once its click has
        // finished.
        widget->hide();
        widget->setParent(nullptr);
        widget->deleteLater();
    }
}

QString LectureView::shapeShown() const {
    const LectureController& lecture = *m_lecture;
    QStringList parts;
    if (!lecture.isSupported()) {
        parts << QStringLiteral("unsupported");
    } else if (!lecture.isOn()) {
        parts << (lecture.isNew() ? QStringLiteral("off, new") : QStringLiteral("off"));
    } else if (lecture.standaloneOpen()) {
        parts << QStringLiteral("standalone");
    } else if (const std::optional<QString> problem = lecture.startProblem()) {
        parts << QStringLiteral("problem") << *problem;
    } else {
        parts << QStringLiteral("running") << QString::number(SystemTray::available());
    }
    parts << lecture.found().value_or(QString());
    return parts.join(QChar(0));
}

void LectureView::refreshRunning() {
    LectureController& lecture = *m_lecture;
    if (m_statusLabel)
        m_statusLabel->setText(lecture.status());
    showLines();
    if (m_listen)
        showListening(m_listen);
    // Waiting on the content for a control that was disabled when the content was made.
    if (!m_parkedSlot.isEmpty() && window()->focusWidget() == m_content)
        handFocus(m_parkedSlot);
}

void LectureView::showLines() {
    const ControllerHost* host = m_lecture->host();
    const auto show = [](QLabel* line, const QString& text) {
        if (!line)
            return;
        line->setText(text);
        line->setVisible(!text.isEmpty());
    };
    show(m_islandLabel, host ? host->islandProblem() : QString());
    show(m_detailLabel, m_lecture->detail());
}

void LectureView::showListening(QPushButton* listen) {
    const ControllerHost* host = m_lecture->host();
    const bool listening = host && host->state().kind == SessionState::Kind::listening;
    const QString title = listening ? QStringLiteral("Stop") : QStringLiteral("Listen");
    listen->setText(title);
    listen->setObjectName(title);
    listen->setEnabled(!m_lecture->isBusy());
    // While listening the status line counts the seconds since something was heard; while
    // quitting, those the quit may still take.
    if (!listening && !m_lecture->isQuitting())
        m_tick->stop();
    else if (!m_tick->isActive())
        m_tick->start();
}

QString LectureView::slotOf(const QWidget* widget) {
    const QVariant slot = widget->property(focusSlotProperty);
    return slot.isValid() ? slot.toString() : widget->objectName();
}

QString LectureView::focusedSlot() {
    QWidget* focus = window()->focusWidget();
    if (!focus)
        return {};
    // Parked on the content while its control was disabled (Listen while starting).
    if (focus == m_content)
        return m_parkedSlot.isEmpty() ? QStringLiteral("primary") : m_parkedSlot;
    for (QWidget* widget = focus->parentWidget(); widget; widget = widget->parentWidget()) {
        if (widget == m_content)
            return slotOf(focus);
    }
    return {};
}

void LectureView::handFocus(const QString& slot) {
    m_parkedSlot.clear();
    // The new content only: the old is still here until it goes.
    QList<QPushButton*> buttons;
    for (int i = 0; i < m_contentLayout->count(); ++i) {
        QWidget* widget = m_contentLayout->itemAt(i)->widget();
        if (!widget)
            continue;
        if (auto* button = qobject_cast<QPushButton*>(widget))
            buttons.append(button);
        for (QWidget* inner : ReadingOrder::widgets(widget)) {
            if (auto* button = qobject_cast<QPushButton*>(inner))
                buttons.append(button);
        }
    }
    // The control in the same place (Listen and Stop share one), else the new state's primary
    // button ("Turn Lecture on" gives way to Listen).
    QPushButton* target = nullptr;
    for (QPushButton* button : std::as_const(buttons)) {
        if (slotOf(button) == slot)
            target = button;
    }
    if (!target) {
        for (QPushButton* button : std::as_const(buttons)) {
            if (!target && button->property(primaryProperty).toBool())
                target = button;
        }
    }
    if (!target && !buttons.isEmpty())
        target = buttons.first();
    if (target && target->isEnabled()) {
        target->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Disabled for now (starting or stopping), or no button in this state (Lecture on its way
    // up): the focus waits on the content, and a later change gives it to the button.
    m_parkedSlot = target ? slotOf(target) : slot;
    m_content->setFocus(Qt::OtherFocusReason);
}

void LectureView::buildState(QVBoxLayout* column) {
    LectureController& lecture = *m_lecture;
    QPointer<LectureController> weak = m_lecture;
    if (!lecture.isSupported()) {
        column->addWidget(note(QStringLiteral("Lecture needs an installed speech model for "
                                              "on-device transcription."),
                               m_content));
        return;
    }
    if (!lecture.isOn()) {
        column->addWidget(note(lecture.isNew()
                                   ? QStringLiteral("Lecture is here; turn it on. It listens only "
                                                    "once you press Listen, or at a class time "
                                                    "you set to listen.")
                                   : QStringLiteral("Lecture is off: no island, no class times."),
                               m_content));
        gap(column, 16);
        QPushButton* on = button(QStringLiteral("Turn Lecture on"), true, m_content);
        connect(on, &QPushButton::clicked, this, [weak] {
            if (weak)
                weak->setOn(true);
        });
        column->addWidget(on, 0, Qt::AlignLeft);
        return;
    }
    if (lecture.standaloneOpen()) {
        column->addWidget(note(quorb::LectureController::standaloneLine(), m_content));
        gap(column, 16);
        QPushButton* quit = button(QStringLiteral("Quit Tembrel"), true, m_content);
        connect(quit, &QPushButton::clicked, this, [weak] {
            if (weak)
                weak->quitStandalone();
        });
        column->addWidget(quit, 0, Qt::AlignLeft);
        return;
    }
    if (const std::optional<QString> problem = lecture.startProblem()) {
        column->addWidget(note(*problem, m_content));
        return;
    }
    buildRunning(column);
}

void LectureView::buildRunning(QVBoxLayout* column) {
    LectureController& lecture = *m_lecture;
    QPointer<LectureController> weak = m_lecture;

    auto* status = new QLabel(lecture.status(), m_content);
    status->setObjectName(QStringLiteral("lectureStatus"));
    status->setTextFormat(Qt::PlainText);
    status->setWordWrap(true);
    status->setFont(m_theme.body);
    setColor(status, QPalette::WindowText, m_theme.ink);
    column->addWidget(status);
    m_statusLabel = status;

    // The island's problem and the detail line come and go with their texts, 4 points below
    // the line above; hidden, they leave no gap.
    m_islandLabel = note(QString(), m_content);
    m_islandLabel->setObjectName(QStringLiteral("lectureIslandProblem"));
    m_islandLabel->setContentsMargins(0, 4, 0, 0);
    column->addWidget(m_islandLabel);

    m_detailLabel = new QLabel(m_content);
    m_detailLabel->setObjectName(QStringLiteral("lectureDetail"));
    m_detailLabel->setTextFormat(Qt::PlainText);
    m_detailLabel->setWordWrap(true);
    m_detailLabel->setFont(m_theme.small);
    m_detailLabel->setContentsMargins(0, 4, 0, 0);
    setColor(m_detailLabel, QPalette::WindowText, m_theme.inkSoft);
    column->addWidget(m_detailLabel);

    gap(column, 16);
    auto* row = new QWidget(m_content);
    row->setObjectName(QStringLiteral("lectureButtons"));
    // In a narrow window the buttons wrap onto more lines.
    auto* buttons = new FlowLayout(row, 8, 8);
    QPushButton* listen = button(QString(), true, row, new ListenButton(row));
    listen->setProperty(focusSlotProperty, QStringLiteral("listen"));
    showListening(listen);
    m_listen = listen;
    connect(listen, &QPushButton::clicked, this, [weak] {
        if (weak)
            weak->toggleListening();
    });
    buttons->addWidget(listen);
    // Each acts on the host, when there is one.
    const auto onHost = [weak](void (ControllerHost::*action)()) {
        return [weak, action] {
            if (weak && weak->host())
                (weak->host()->*action)();
        };
    };
    const struct {
        QString title;
        void (ControllerHost::*action)();
    } quiet[] = {
        {QStringLiteral("Transcript"), &ControllerHost::openTranscript},
        {QStringLiteral("Class"), &ControllerHost::openClassSettings},
        {QStringLiteral("Settings"), &ControllerHost::openSettings},
        {QStringLiteral("Notes folder"), &ControllerHost::openNotesFolder},
    };
    for (const auto& entry : quiet) {
        QPushButton* quietButton = button(entry.title, false, row);
        connect(quietButton, &QPushButton::clicked, this, onHost(entry.action));
        buttons->addWidget(quietButton);
    }
    // The lecture menu, as the tray item and the window's menu bar offer it: classes, voices,
    // recent questions and the rest, also where the desktop has no tray.
    QPushButton* more = button(QStringLiteral("More"), false, row);
    more->setToolTip(QStringLiteral("Classes, speakers, saved voices, recent questions and tests"));
    more->setMenu(m_lectureMenu);
    buttons->addWidget(more);
    column->addWidget(row);

    // Without a tray, closing the window quits: nothing keeps working then.
    if (!SystemTray::available())
        return;
    gap(column, 16);
    QLabel* closing = note(
        QStringLiteral("The island and the system tray item keep working with this window closed."),
        m_content);
    closing->setFont(m_theme.small);
    column->addWidget(closing);
}

void LectureView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    qCInfo(lectureLog, "screen: %s", qPrintable(screenLine()));
}

void LectureView::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    logFrame();
}

void LectureView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    logFrame();
}

void LectureView::logFrame() {
    const QRect frame(mapToGlobal(QPoint(0, 0)), size());
    if (frame == m_loggedFrame || !isVisible())
        return;
    m_loggedFrame = frame;
    const QWidget* key = QApplication::activeWindow();
    const QSize window = key ? key->size() : QSize(0, 0);
    qCInfo(lectureLog, "screen frame: x %d y %d w %d h %d, window %dx%d", frame.x(), frame.y(),
           frame.width(), frame.height(), window.width(), window.height());
}

} // namespace quorb::lecture
