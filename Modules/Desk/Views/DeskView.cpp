/*
 * Builds the conversation screen and keeps its widgets in step with DeskModel. Model signals lead
 * to the refresh methods, and timeline changes pass through m_source, which turns them into row
 * changes for m_list. Whether the view follows the newest message hangs on m_atBottom, while
 * m_settled and m_settling guard the first scroll to the end and hold back the loading of older
 * pages until it is done. Showing the screen starts the model's loop and the swipe tracking, and
 * hiding it stops both. Waits in coroutines can outlast the screen, so they check a QPointer and
 * m_alive before touching it again.
 */
#include "DeskView.h"

#include "ComposeBar.h"
#include "DeskCommand.h"
#include "DeskErrorLine.h"
#include "DeskListSource.h"
#include "DeskModel.h"
#include "DeskSkills.h"
#include "FocusRing.h"
#include "JumpButton.h"
#include "LiveDeskAPI.h"
#include "LiveResize.h"
#include "MockDeskAPI.h"
#include "Notifier.h"
#include "QuorbSession.h"
#include "ReduceMotion.h"
#include "Spinner.h"
#include "Status.h"
#include "SwipeToReply.h"
#include "SymbolImage.h"
#include "TextPaint.h"
#include "TodoList.h"
#include "WallClock.h"
#include "WindowedList.h"
#include "WorkingLine.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorb::desk {

namespace {

// An interface passed in wins over the session's kind, so a caller can supply its own even for a
// mock session.
std::shared_ptr<DeskAPI> apiFor(const ModuleContext& context,
                                const std::shared_ptr<DeskAPI>& given) {
    if (given)
        return given;
    if (context.session()->isMock())
        return std::make_shared<MockDeskAPI>(DeskView::sampleCount);
    return std::make_shared<LiveDeskAPI>(*context.session());
}

QString capitalised(const QString& text) {
    return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1);
}

} // namespace

// The order matters: the source is built on the model, the list on the source, and the signals are
// connected once the widgets their handlers use exist. The refresh calls at the end bring the
// widgets to the model's present state, for which no signal will come.
DeskView::DeskView(const ModuleContext& context, Services services, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_services(std::move(services))
    , m_theme(context.theme()) {
    // The default clock has to be in place before the list source is built, since the source is
    // handed this function.
    if (!m_services.now)
        m_services.now = WallClock::now;
    const bool mock = context.session()->isMock();
    // A mock session gets no cache, even when the services carry one, so sample messages and
    // cached ones are kept apart.
    m_model = std::make_unique<DeskModel>(apiFor(context, m_services.api),
                                          speakerName(context.account().username),
                                          context.signedOut(), mock ? nullptr : m_services.cache,
                                          m_services.sleep, m_services.skills);
    m_source =
        std::make_unique<DeskListSource>(*m_model, m_theme, m_services.calendar, m_services.now);
    m_swipe = new SwipeToReply(this);

    ViewText::fill(this, m_theme.ground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeToolbar());

    m_listArea = new QWidget(this);
    m_listArea->installEventFilter(this);
    auto* areaLayout = new QVBoxLayout(m_listArea);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    m_list = new WindowedList(m_source.get(), m_listArea);
    m_list->setAccessibleName(QStringLiteral("Conversation"));
    m_list->setFollowsBottom(false);
    m_list->setPadding(QMargins(18, 12, 18, 12));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette palette = m_list->viewport()->palette();
    palette.setColor(QPalette::Window, m_theme.ground);
    palette.setColor(QPalette::Base, m_theme.ground);
    m_list->viewport()->setPalette(palette);
    m_list->viewport()->setAutoFillBackground(true);
    m_source->setList(m_list);
    // The list source knows only the quoted message's id; finding its row, scrolling and flashing
    // are done by jump().
    m_source->setOnQuote([this](const QString& id) { jump(id); });
    areaLayout->addWidget(m_list);
    column->addWidget(m_listArea, 1);

    // The progress row over the oldest message while older pages exist.
    m_progress = new QWidget;
    auto* progressLayout = new QHBoxLayout(m_progress);
    progressLayout->setContentsMargins(0, 6, 0, 6);
    progressLayout->addStretch(1);
    progressLayout->addWidget(new Spinner(Spinner::Size::small, m_theme.inkSoft, m_progress));
    progressLayout->addStretch(1);
    m_progress->setAccessibleName(QStringLiteral("Loading older messages"));
    m_list->setHeader(m_progress);
    // Starts hidden because refreshHeader() compares the wanted state with isHidden() and acts
    // only on a difference.
    m_progress->hide();

    // The working line and the open to-do list under the newest message.
    m_footer = new QWidget;
    auto* footerLayout = new QVBoxLayout(m_footer);
    footerLayout->setContentsMargins(0, 0, 0, 0);
    footerLayout->setSpacing(0);
    auto* workingBox = new QWidget(m_footer);
    auto* workingLayout = new QVBoxLayout(workingBox);
    workingLayout->setContentsMargins(0, 10, 0, 0);
    m_working = new WorkingLine(std::nullopt, m_theme, m_services.motion, workingBox);
    workingLayout->addWidget(m_working);
    footerLayout->addWidget(workingBox);
    m_todoBox = new QWidget(m_footer);
    auto* todoLayout = new QVBoxLayout(m_todoBox);
    todoLayout->setContentsMargins(0, 8, 0, 0);
    m_todos = new TodoList({}, m_theme, m_todoBox);
    todoLayout->addWidget(m_todos);
    footerLayout->addWidget(m_todoBox);
    m_list->setFooter(m_footer);

    // The jump button and the error line are children of the list area but not in its layout. They
    // float over the list, and placeOverlays() has to position them by hand.
    m_jump = new JumpButton(m_theme, m_listArea);
    connect(m_jump, &QAbstractButton::clicked, this, [this] {
        setUnread(0);
        toBottom();
    });
    m_error = new DeskErrorLine(m_theme, m_listArea);

    m_composer = makeComposer();
    column->addWidget(m_composer);

    connect(m_model.get(), &DeskModel::timelineChanged, this, &DeskView::timelineChanged);
    connect(m_model.get(), &DeskModel::moreChanged, this, &DeskView::refreshHeader);
    // Clearing affects two things: the progress row, which is not shown for a cleared view, and
    // the rows. No message is passed as changed, so the row changes come from what the source
    // works out itself.
    connect(m_model.get(), &DeskModel::clearedAfterChanged, this, [this] {
        refreshHeader();
        timelineChanged({});
    });
    connect(m_model.get(), &DeskModel::stateChanged, this, [this] {
        refreshStatus();
        refreshFooter();
    });
    connect(m_model.get(), &DeskModel::workingChanged, this, [this] {
        refreshFooter();
        const auto& working = m_model->working();
        const std::optional<QString> label = working ? working->label : std::nullopt;
        if (label != m_workingLabel) {
            m_workingLabel = label;
            if (m_atBottom)
                toBottom();
        }
    });
    connect(m_model.get(), &DeskModel::todosChanged, this, &DeskView::refreshFooter);
    connect(m_model.get(), &DeskModel::errorChanged, this, &DeskView::refreshError);
    connect(m_model.get(), &DeskModel::leadModelChanged, this, &DeskView::refreshPicker);
    connect(m_model.get(), &DeskModel::leadEffortChanged, this, &DeskView::refreshPicker);
    connect(m_model.get(), &DeskModel::arrivalsChanged, this, [this] {
        // The model's count is a running total, so only its growth is added. With m_arrivals at 5
        // and a new total of 8, an unread count of 2 becomes 5. A total that falls adds nothing
        // but still becomes the new base.
        const int now = m_model->arrivals();
        const int grown = now - std::exchange(m_arrivals, now);
        if (!m_atBottom && grown > 0)
            setUnread(m_unread + grown);
    });

    // Leaving the bottom during a live resize is not taken as the user scrolling away. m_atBottom
    // stays true, and the row width handler below can bring the end back into view.
    connect(m_list, &WindowedList::atBottomChanged, this, [this](bool atBottom) {
        if (atBottom) {
            setAtBottom(true);
            setUnread(0);
        } else if (!resizing()) {
            setAtBottom(false);
        }
    });
    connect(m_list, &WindowedList::rowWidthChanged, this, [this] {
        if (m_atBottom)
            toBottom();
    });
    connect(m_list, &WindowedList::topReached, this, [this] {
        // Until the first page has settled at the bottom, the top is only where it starts.
        if (!m_progress->isHidden() && m_settled && !m_settling)
            older();
    });
    connect(m_list, &WindowedList::hoveredKeyChanged, this, &DeskView::hoveredChanged);
    connect(m_list, &WindowedList::contextMenuRequested, this,
            [this](const QString& key, const QPoint& at) {
                // An activity row's menu is empty: nothing opens.
                const QList<PopUpMenu::Item> items = menuItems(key);
                if (!items.isEmpty())
                    m_menu.show(items, at);
            });
    connect(m_swipe, &SwipeToReply::keyChanged, this, &DeskView::swipeMoved);
    connect(m_swipe, &SwipeToReply::offsetChanged, this, &DeskView::swipeMoved);

    // Taken as the base before any later signal, so that messages the model already holds are not
    // counted as unread.
    m_arrivals = m_model->arrivals();
    // The source has to hold its rows before the list is reset, as the list gets its rows from it.
    m_source->refresh({});
    m_list->reset();
    refreshHeader();
    refreshFooter();
    refreshPicker();
    refreshStatus();
    refreshError();
    placeOverlays();
    // A conversation restored from the page cache settles at once.
    lastKeyChanged();
}

// Cancelling m_alive ends the waits of settleTask() and unflash(), which the loop's own token does
// not cover. The list is deleted by hand because members are destroyed before QWidget deletes its
// children: left to the parent, it would go after m_source.
DeskView::~DeskView() {
    m_swipe->stop();
    stopTasks();
    m_alive.cancel();
    // The list reads the source while it goes.
    delete m_list;
    m_list = nullptr;
}

// The comparison is case-sensitive, and every other user name, an empty one included, gets the
// second speaker name.
QString DeskView::speakerName(const QString& username) {
    return username == QLatin1String("orvid") ? QStringLiteral("Orvid") : QStringLiteral("Belmo");
}

// The delivery state is optional, and an empty one does not equal sending, so a message without a
// delivery state passes that test.
bool DeskView::canReply(const DeskMessage& message) {
    if (message.pending)
        return false;
    if (message.delivery == Delivery::sending)
        return false;
    return message.kind != QLatin1String("activity");
}

// Copying is allowed where replying is not: a pending message that is no activity gets "Copy"
// alone, while an activity gets an empty list.
QStringList DeskView::menuLabels(const DeskMessage& message) {
    QStringList labels;
    if (canReply(message))
        labels.append(QStringLiteral("Reply"));
    if (message.kind != QLatin1String("activity"))
        labels.append(QStringLiteral("Copy"));
    return labels;
}

// A model id that is not in the known list is shown as it stands. The effort is added even without
// a model: no model and the effort "high" give "Model, high".
QString DeskView::pickerLabel(const std::optional<QString>& leadModel,
                              const std::optional<QString>& leadEffort) {
    QString label = QStringLiteral("Model");
    if (leadModel) {
        label = *leadModel;
        for (const DeskCommand::Model& model : DeskCommand::models()) {
            if (model.id == *leadModel) {
                label = model.name;
                break;
            }
        }
    }
    if (leadEffort)
        label += QStringLiteral(", ") + *leadEffort;
    return label;
}

bool DeskView::resizing() {
    return LiveResize::shared().isResizing();
}

QWidget* DeskView::makeToolbar() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 8, 12, 8);
    row->setSpacing(6);
    auto* title = ViewText::label(QStringLiteral("Desk"), m_theme.head, m_theme.ink, bar);
    row->addWidget(title);
    row->addStretch(1);

    m_picker = new QToolButton(bar);
    m_picker->setPopupMode(QToolButton::InstantPopup);
    m_picker->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_picker->setAutoRaise(true);
    m_picker->setFont(m_theme.button);
    m_picker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_picker->setToolTip(plainToolTip(
        QStringLiteral("The lead's model and effort. A choice sends /model or /effort.")));
    m_picker->setAccessibleName(QStringLiteral("Model and effort"));
    FocusRing::attach(m_picker);
    auto* menu = new QMenu(m_picker);
    m_picker->setMenu(menu);
    // The menu is filled afresh each time it opens, so its checkmarks follow the model without a
    // refresh elsewhere. Clearing it also deletes the old actions, which the menu owns, and their
    // connections with them.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        // The chosen entries are checked, so that a screen reader hears which they are. A
        // checked entry's icon is drawn in its "on" state: the mark is given for both states.
        const int side = menu->style()->pixelMetric(QStyle::PM_SmallIconSize);
        const qreal ratio = menu->devicePixelRatioF();
        const QIcon symbol =
            SymbolImage::icon(QStringLiteral("checkmark"), m_theme.ink, m_theme.inkSoft);
        QIcon check;
        for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Active, QIcon::Disabled}) {
            const QPixmap mark = symbol.pixmap(QSize(side, side), ratio, mode);
            check.addPixmap(mark, mode, QIcon::On);
            check.addPixmap(mark, mode, QIcon::Off);
        }
        // The others hold the mark's place with nothing, and draw no box of their own.
        QPixmap none(side, side);
        none.fill(Qt::transparent);
        const QIcon blank(none);
        // Starting from an empty name makes the first entry open a section. The entries have to
        // come grouped by section, or a heading would appear more than once.
        QString section;
        for (const PickerEntry& entry : pickerEntries()) {
            if (entry.section != section) {
                section = entry.section;
                menu->addSection(section);
            }
            QAction* action = menu->addAction(plainTitle(entry.title));
            action->setCheckable(true);
            action->setChecked(entry.checked);
            action->setIcon(entry.checked ? check : blank);
            // Copied for the lambda, because the entry belongs to a temporary list that is gone
            // when the action is triggered.
            const QString text = entry.command;
            connect(action, &QAction::triggered, this, [this, text] { command(text); });
        }
    });
    row->addWidget(m_picker);

    m_status = new Status(QStringLiteral("ready"), false, bar, m_services.motion);
    m_status->setFont(m_theme.label);
    auto* statusBox = new QWidget(bar);
    auto* statusLayout = new QHBoxLayout(statusBox);
    statusLayout->setContentsMargins(6, 0, 6, 0);
    statusLayout->addWidget(m_status);
    row->addWidget(statusBox);

    auto* clear = new QToolButton(bar);
    clear->setAutoRaise(true);
    clear->setIcon(SymbolImage::icon(QStringLiteral("eraser"), m_theme.ink, m_theme.inkSoft));
    // The shortcut belongs to the button, so pressing it takes the same path as a click.
    clear->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    clear->setToolTip(
        plainToolTip(QStringLiteral("Clear the view (Ctrl+K). The session keeps everything.")));
    clear->setAccessibleName(QStringLiteral("Clear the view"));
    FocusRing::attach(clear);
    connect(clear, &QAbstractButton::clicked, this, [this] { m_model->clearView(); });
    m_clear = clear;
    row->addWidget(clear);

    auto* stop = new QToolButton(bar);
    stop->setAutoRaise(true);
    stop->setText(QStringLiteral("Stop"));
    stop->setFont(m_theme.button);
    stop->setToolTip(plainToolTip(QStringLiteral("Sends /esc: interrupts the lead")));
    stop->setAccessibleName(QStringLiteral("Stop"));
    FocusRing::attach(stop);
    // Interrupting is an ordinary command and takes the same route to the model as a choice in the
    // picker.
    connect(stop, &QAbstractButton::clicked, this, [this] { command(QStringLiteral("/esc")); });
    m_stop = stop;
    row->addWidget(stop);
    return bar;
}

QWidget* DeskView::makeComposer() {
    m_composeBar = new ComposeBar(*m_model, m_theme, m_services.drafts, m_services.activity,
                                  m_services.sleep, this);
    m_composeBar->setOnSend([this] { sent(); });
    return m_composeBar;
}

// The model's values are optional. An empty one equals no id, so nothing in that section is
// checked, and the same holds for an id that is not in the list.
QList<DeskView::PickerEntry> DeskView::pickerEntries() const {
    QList<PickerEntry> entries;
    for (const DeskCommand::Model& model : DeskCommand::models())
        entries.append({QStringLiteral("Model"), model.name, m_model->leadModel() == model.id,
                        QStringLiteral("/model ") + model.id});
    for (const QString& effort : DeskCommand::efforts())
        entries.append({QStringLiteral("Effort"), capitalised(effort),
                        m_model->leadEffort() == effort, QStringLiteral("/effort ") + effort});
    return entries;
}

// The returned task is dropped on purpose: a QCoro task starts at once and goes on without an
// owner.
void DeskView::command(const QString& text) {
    sendCommand(text);
}

// The text is taken by value because the coroutine can still be suspended when the caller's string
// is gone.
QCoro::Task<void> DeskView::sendCommand(QString text) {
    // Runs to its end even when the screen goes; the model outlives nothing here, so hold it.
    QPointer<DeskModel> model(m_model.get());
    if (!model)
        co_return;
    const QString sending = text;
    co_await model->send(sending, false);
}

// Only the flag is set here. The scrolling follows when the sent message changes the rows and
// timelineChanged() finds the view at the bottom.
void DeskView::sent() {
    setAtBottom(true);
}

// The change speaks of the model's messages, while the list needs changes of rows, so the source
// translates it first. A reset makes the list start over, other changes are applied in place, and
// an empty result leaves the list alone.
void DeskView::timelineChanged(const ListChange& change) {
    const ListChange rows = m_source->refresh(change);
    if (rows.reset)
        m_list->reset();
    else if (!rows.isEmpty())
        m_list->applyChange(rows);
    // Growth at the bottom keeps the bottom in view, as rows arriving do.
    if (m_atBottom && !rows.isEmpty())
        toBottom();
    lastKeyChanged();
}

// Decides whether a new last row pulls the view down. The first rows to appear start the settling;
// after that, a view at the bottom follows, and a view scrolled up stays put unless the last
// message has a delivery state.
void DeskView::lastKeyChanged() {
    const QList<DeskMessage>& shown = m_source->shown();
    const std::optional<QString> last =
        shown.isEmpty() ? std::nullopt : std::optional<QString>(shown.last().key);
    if (m_lastKeySeen && last == m_lastKey)
        return;
    m_lastKeySeen = true;
    m_lastKey = last;
    if (m_settled) {
        // An empty list has to be ruled out before the next test, since last() needs at least one
        // element.
        if (!m_atBottom && shown.isEmpty())
            return;
        if (!m_atBottom && !shown.last().delivery)
            return;
        toBottom();
    } else if (!shown.isEmpty()) {
        settle();
    }
}

// m_settled is set before the task starts, so a further last-row change cannot start a second one.
// While m_settling is on, reaching the top loads nothing.
void DeskView::settle() {
    m_settled = true;
    m_settling = true;
    settleTask();
}

// Scrolls to the end several times, so that rows whose height changes after the first layout still
// leave the end in view. The delays follow one another: 0, 120 and 500 ms scroll at about 0, 120
// and 620 ms. The sleep function and token are copied first, because the view may be gone after a
// wait.
QCoro::Task<void> DeskView::settleTask() {
    QPointer<DeskView> self(this);
    const SleepFn sleep = m_services.sleep;
    const CancelToken alive = m_alive;
    for (const int delay : settleDelaysMs) {
        if (delay > 0) {
            try {
                // The delays are in milliseconds and the sleep function takes seconds, so 120
                // becomes 0.12.
                co_await sleep(delay / 1000.0, alive);
            } catch (...) {
                // The step goes on at once.
            }
        }
        if (!self || alive.isCancelled())
            co_return;
        self->toBottom();
    }
    // Cleared before the check below, which stands in for any arrival at the top that was ignored
    // while settling.
    self->m_settling = false;
    self->setAtBottom(true);
    self->setUnread(0);
    // A first page that fits the view leaves the progress row in view.
    self->m_list->layoutNow();
    if (!self->m_progress->isHidden() && self->m_list->atTop())
        self->older();
}

QCoro::Task<void> DeskView::older() {
    // The list keeps the row first in view exactly where it is while the older page goes in
    // above it, so nothing needs scrolling afterwards.
    QPointer<DeskModel> model(m_model.get());
    co_await model->loadOlder();
}

// The timeline is searched by id, but the list is addressed by key, hence the lookup. An id that
// the timeline does not hold does nothing.
void DeskView::jump(const QString& messageId) {
    const std::optional<DeskMessage> found = m_model->timeline().message(messageId);
    if (!found)
        return;
    // The motion setting passed in comes before the shared one. With reduced motion on, the list
    // jumps to the row without animation.
    const bool reduce =
        m_services.motion ? m_services.motion->isOn() : ReduceMotion::shared().isOn();
    m_list->scrollToKey(found->key, WindowedList::Anchor::center, !reduce);
    setFlash(found->key);
    unflash(found->key);
}

// Ends a flash only if it is still the current one. If row A flashes at 0 s and row B at 1 s, A's
// wait ends at 1.4 s, finds B and leaves it alone; B's own wait ends it at 2.4 s.
QCoro::Task<void> DeskView::unflash(QString key) {
    QPointer<DeskView> self(this);
    const SleepFn sleep = m_services.sleep;
    const CancelToken alive = m_alive;
    try {
        co_await sleep(flashSeconds, alive);
    } catch (...) {
    }
    if (!self || alive.isCancelled())
        co_return;
    if (self->m_flash == key)
        self->setFlash({});
}

// The source gets the new key before the two rows are bound again, so that the old row loses the
// flash and the new one gains it. An empty key on either side is skipped by rebind().
void DeskView::setFlash(const QString& key) {
    if (m_flash == key)
        return;
    const QString old = std::exchange(m_flash, key);
    m_source->setFlash(key);
    rebind(old);
    rebind(key);
}

// A key for which the list has no row widget at the moment is passed over.
void DeskView::rebind(const QString& key) {
    if (key.isEmpty())
        return;
    if (QWidget* row = m_list->rowWidget(key))
        m_source->bindRow(row, key);
}

// The test is repeated here because the message may come from a swipe or from a menu opened
// earlier. The counter gives the compose bar a new value for each reply, so replying twice in a
// row still counts as a change.
void DeskView::reply(const DeskMessage& message) {
    if (!canReply(message))
        return;
    m_model->setReplyingTo(message);
    ++m_focus;
    focusComposer();
}

void DeskView::focusComposer() {
    m_composeBar->setFocusCounter(m_focus);
}

QList<PopUpMenu::Item> DeskView::menuItems(const QString& key) {
    QList<PopUpMenu::Item> items;
    const DeskMessage* found = m_source->message(key);
    if (!found)
        return items;
    // Copied because the actions run later, when the source's pointer may no longer be valid.
    const DeskMessage message = *found;
    for (const QString& label : menuLabels(message)) {
        // The labels link this to menuLabels(): every label other than "Reply" copies the text, so
        // a new label there needs its own branch here.
        if (label == QLatin1String("Reply")) {
            items.append({label, [this, message] { reply(message); }});
        } else {
            items.append(
                {label, [text = message.text] { QGuiApplication::clipboard()->setText(text); }});
        }
    }
    return items;
}

// m_hovered keeps whichever row is under the pointer, but the swipe gets a key only if that
// message can be replied to, so other rows do not slide.
void DeskView::hoveredChanged(const QString& key) {
    m_hovered = key;
    const DeskMessage* message = key.isEmpty() ? nullptr : m_source->message(key);
    m_swipe->setHovered(message && canReply(*message) ? key : QString());
}

// Handles both a change of row and a change of offset. When the swipe passes from row A to row B,
// A goes back to 0 and B takes the current offset. If the key is unchanged, the same row is set
// twice to the same value.
void DeskView::swipeMoved() {
    const QString key = m_swipe->key();
    const QString old = std::exchange(m_swipeKey, key);
    m_source->setSwipe(key, m_swipe->offset());
    for (const QString& k : {old, key}) {
        // The cast gives null for a missing row and for a row of another type, and both are
        // skipped.
        if (auto* row = qobject_cast<TranscriptRow*>(k.isEmpty() ? nullptr : m_list->rowWidget(k)))
            row->setOffset(k == key ? m_swipe->offset() : 0);
    }
}

// Records the state and shows or hides the jump button, but does not scroll; callers that want the
// end in view call toBottom() themselves.
void DeskView::setAtBottom(bool atBottom) {
    if (m_atBottom == atBottom)
        return;
    m_atBottom = atBottom;
    m_jump->setVisible(!atBottom);
}

void DeskView::toBottom() {
    m_list->scrollToBottom();
}

void DeskView::setUnread(int unread) {
    m_unread = unread;
    m_jump->setUnread(unread);
}

void DeskView::refreshHeader() {
    // Older pages are not offered in a cleared view, even when the model has more.
    const bool show = m_model->more() && !m_model->clearedAfter();
    // isHidden() tells the row's own state. isVisible() would also be false while the whole screen
    // is hidden and would give a wrong comparison.
    if (show == !m_progress->isHidden())
        return;
    m_progress->setVisible(show);
    // A progress row that appears already in view has come on screen.
    if (show && m_settled && !m_settling && m_list->atTop()) {
        // Showing the row changes the layout, so the position is tested again once the list has
        // been laid out.
        m_list->layoutNow();
        if (m_list->atTop())
            older();
    }
}

// The footer shows while the lead works or while a to-do is open, and goes altogether when neither
// holds. Its height may change here, so a view at the bottom is scrolled again.
void DeskView::refreshFooter() {
    const bool working = m_model->state() == DeskState::working;
    m_working->setWorking(m_model->working());
    // The box around the line is hidden rather than the line alone, so that its top margin of 10
    // goes with it.
    m_working->parentWidget()->setVisible(working);
    // One unfinished item is enough to show the whole list, finished items included. An empty or
    // fully completed list hides the box and leaves the old items in the widget.
    bool open = false;
    for (const DeskTodo& todo : m_model->todos()) {
        if (todo.state != QLatin1String("completed"))
            open = true;
    }
    if (open)
        m_todos->setTodos(m_model->todos());
    m_todoBox->setVisible(open);
    m_footer->setVisible(working || open);
    if (m_atBottom)
        toBottom();
}

void DeskView::refreshPicker() {
    m_picker->setText(plainTitle(pickerLabel(m_model->leadModel(), m_model->leadEffort())));
}

void DeskView::refreshStatus() {
    const bool working = m_model->state() == DeskState::working;
    m_status->setLabel(working ? QStringLiteral("working") : QStringLiteral("ready"));
    m_status->setActive(working);
    // Room for the whole label: the status never elides in the toolbar.
    m_status->setMinimumWidth(m_status->sizeHint().width() + 4);
}

// The text is set before the overlays are placed, since the line's width and height depend on it.
// No error becomes an empty text, for which placement is skipped.
void DeskView::refreshError() {
    m_error->setText(m_model->error().value_or(QString()));
    placeOverlays();
}

void DeskView::placeOverlays() {
    const QRect area = m_listArea->rect();
    const QSize jump = m_jump->sizeHint();
    // QRect::right() and bottom() name the last pixel inside, hence the added 1. In an area 400
    // wide, right() is 399, and a button 50 wide starts at 350.
    m_jump->setGeometry(area.right() + 1 - jump.width(), area.bottom() + 1 - jump.height(),
                        jump.width(), jump.height());
    m_jump->setVisible(!m_atBottom);
    m_jump->raise();
    if (!m_error->text().isEmpty()) {
        // An area 600 wide leaves 518 for the error line; one narrower than 82 leaves 0 instead of
        // a negative width.
        const int room = std::max(0, area.width() - 16 - 66);
        const int width = std::min(room, m_error->sizeHint().width());
        // The height is asked for the final width, because a narrower line may need more height.
        // The line then grows upwards from 6 above the area's bottom edge.
        const int height = m_error->heightForWidth(width);
        m_error->setGeometry(16, area.bottom() + 1 - 6 - height, width, height);
        m_error->raise();
    }
}

// The list area changes size on its own when the compose bar grows, so its resize is watched here
// rather than the view's. The event is passed on, not consumed.
bool DeskView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_listArea && event->type() == QEvent::Resize)
        placeOverlays();
    return QWidget::eventFilter(watched, event);
}

// Spontaneous events come from the window system, as when a window is restored. They are ignored
// here and in hideEvent(), so minimising does not stop the loop.
void DeskView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    startTasks();
}

void DeskView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    stopTasks();
}

void DeskView::startTasks() {
    QPointer<DeskView> self(this);
    // The swipe reports only a key, and the message is looked up when the swipe ends in a reply,
    // so its current state is used. A key no longer in the timeline does nothing.
    m_swipe->start([self](const QString& key) {
        if (!self)
            return;
        for (const DeskMessage& message : self->m_model->timeline().messages()) {
            if (message.key == key) {
                self->reply(message);
                return;
            }
        }
    });
    if (m_loop)
        return;
    // Each run gets a fresh token. The copy in m_loop lets stopTasks() cancel the run and also
    // marks it as running, which keeps a second call from starting another.
    CancelToken cancel;
    m_loop = cancel;
    runLoop(cancel);
    if (m_services.skills) {
        QuorbSession* session = m_context.session();
        m_services.skills->refresh(*session);
    }
}

// May be called with no loop running, as happens when a hidden screen is destroyed. The token is
// cancelled before it is dropped, since dropping it alone would leave the run going.
void DeskView::stopTasks() {
    m_swipe->stop();
    if (m_loop)
        m_loop->cancel();
    m_loop.reset();
}

QCoro::Task<void> DeskView::runLoop(CancelToken cancel) {
    // The notifier is not owned by the screen, so the callback holds a guarded pointer and does
    // nothing once it is gone. The callback is set before the run begins, so the run's first
    // messages reach it too.
    QPointer<Notifier> notifier(m_services.notifier);
    m_model->setOnClaude([notifier](const QList<DeskMessage>& messages) {
        if (notifier)
            notifier->claude(messages);
    });
    QPointer<DeskModel> model(m_model.get());
    co_await model->run(cancel);
}

} // namespace quorb::desk
