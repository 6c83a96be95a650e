/*
 * Loads one session's conversation again and again while the view is shown and draws it in a
 * windowed list. Showing starts the coroutine `run`, which alternates `refresh` with a wait;
 * hiding cancels its token. A loaded page goes through `apply` into the timeline, then into
 * display rows, and the list hears only of rows that differ. `Source` reads `m_rows` and
 * `m_rowIndex` directly, so both must be up to date before the list is told of a change.
 */
#include "DeskSessionView.h"

#include "DeskCalendar.h"
#include "QuorbError.h"
#include "Status.h"
#include "TextPaint.h"
#include "TranscriptRow.h"
#include "WallClock.h"
#include "WindowedList.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace quorb::desk {

namespace {

// The dynamic property in which a row widget carries the key it is bound to.
const QString keyProperty = QStringLiteral("deskRowKey");

} // namespace

// The display rows as the list sees them: keyed by their messages' keys.
class DeskSessionView::Source : public WindowedListSource {
public:
    explicit Source(DeskSessionView& view)
        : m_view(view) {}

    QStringList keys() const override {
        QStringList keys;
        keys.reserve(m_view.m_rows.size());
        for (const DeskRow& row : m_view.m_rows)
            keys.append(row.message.key);
        return keys;
    }

    QString rowKind(const QString& key) const override {
        const DeskRow* row = rowFor(key);
        return row ? TranscriptRow::kindFor(row->message) : QString();
    }

    QWidget* createRow(const QString&, QWidget* parent) override {
        auto* row = new TranscriptRow(m_view.m_context.theme(), parent);
        QPointer<DeskSessionView> view(&m_view);
        QObject::connect(row, &TranscriptRow::heightChanged, row, [view, row] {
            // Looked up when the signal comes, since a widget may be bound to another key later.
            // It is empty until the first binding, and then there is no row to report.
            const QString key = row->property(keyProperty.toUtf8().constData()).toString();
            if (!view || key.isEmpty())
                return;
            ListChange change;
            change.updated.append(key);
            view->m_list->applyChange(change);
        });
        return row;
    }

    void bindRow(QWidget* widget, const QString& key) override {
        auto* view = static_cast<TranscriptRow*>(widget);
        const DeskRow* row = rowFor(key);
        if (!row)
            return;
        view->setProperty(keyProperty.toUtf8().constData(), key);
        std::optional<DeskMessage> quoted;
        if (row->message.replyTo)
            quoted = m_view.m_timeline.message(*row->message.replyTo);
        // Read only: nothing is the user's own, and quoting leads nowhere.
        view->bind(*row, quoted, false, 0, false, [](const QString&) {});
    }

private:
    const DeskRow* rowFor(const QString& key) const {
        const auto it = m_view.m_rowIndex.constFind(key);
        return it == m_view.m_rowIndex.constEnd() ? nullptr : &m_view.m_rows.at(*it);
    }

    DeskSessionView& m_view;
};

// The context is initialised before the API because a null `api` is replaced by one made from the
// context's session, which must then exist. The source only stores the reference here; it reads
// the view's rows later, when the list asks.
DeskSessionView::DeskSessionView(DeskSession session, ModuleContext context,
                                 std::shared_ptr<DeskAPI> api, SleepFn sleep, QWidget* parent)
    : QWidget(parent)
    , m_session(std::move(session))
    , m_context(std::move(context))
    , m_api(api ? std::move(api) : DeskAPI::forSession(*m_context.session()))
    , m_sleep(std::move(sleep))
    , m_source(std::make_unique<Source>(*this)) {
    const Theme& theme = m_context.theme();
    ViewText::fill(this, theme.ground);
    // The title the window takes while this view shows.
    setWindowTitle(m_session.name);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The title bar: the session's name and task, then the read-only mark and its status.
    auto* bar = new QWidget(this);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(18, 10, 12, 10);
    barRow->setSpacing(0);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = ViewText::label(QString(), theme.label, theme.ink, bar);
    QFont titleFont = theme.label;
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_subtitle = ViewText::label(QString(), theme.small, theme.inkSoft, bar);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    barRow->addLayout(titles, 1);
    auto* readOnly = ViewText::label(QStringLiteral("Read only"), theme.small, theme.inkSoft, bar);
    barRow->addWidget(readOnly, 0, Qt::AlignVCenter);
    m_status = new Status(QString(), false, bar);
    // Set here rather than inherited: its width must follow the font it is drawn in.
    m_status->setFont(theme.small);
    m_status->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    barRow->addSpacing(6);
    barRow->addWidget(m_status, 0, Qt::AlignVCenter);
    barRow->addSpacing(6);
    column->addWidget(bar);

    auto* body = new QWidget(this);
    auto* stack = new QGridLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    m_list = new WindowedList(m_source.get(), body);
    m_list->setAccessibleName(QStringLiteral("Conversation of ") + m_session.name);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setPadding(QMargins(18, 12, 18, 12));
    // Opens at the newest rows and stays with them as rows come.
    m_list->setFollowsBottom(true);
    stack->addWidget(m_list, 0, 0);
    m_empty = ViewText::label(QString(), theme.label, theme.inkSoft, body, true);
    m_empty->setAlignment(Qt::AlignCenter);
    // The label shares the grid cell with the list and lies over it, so the mouse has to pass
    // through to the list.
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    stack->addWidget(m_empty, 0, 0, Qt::AlignCenter);
    column->addWidget(body, 1);

    m_list->reset();
    updateHeader();
    updateEmpty();
}

DeskSessionView::~DeskSessionView() {
    stop();
    // The list asks its source while it goes.
    delete m_list;
    m_list = nullptr;
}

void DeskSessionView::setSession(const DeskSession& session) {
    // The loaded timeline belongs to the session's name, so a record with another name must not
    // take its place.
    if (session.name != m_session.name)
        return;
    m_session = session;
    updateHeader();
}

void DeskSessionView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_status->updateGeometry();
    start();
}

void DeskSessionView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stop();
}

void DeskSessionView::start() {
    // An ended session was loaded once; showing the view again asks nothing more.
    if (m_task || m_finished)
        return;
    // The token is stored before the call because `run` starts at once and goes on until its first
    // real suspension. Each start takes a new token, as a cancelled one can't be used again.
    CancelToken cancel;
    m_task = cancel;
    run(cancel);
}

void DeskSessionView::stop() {
    // The running coroutine holds its own copy of the token and sees the cancellation there.
    // Clearing the member lets `start` begin a new loop without waiting for the old one to end.
    if (m_task)
        m_task->cancel();
    m_task.reset();
}

QCoro::Task<void> DeskSessionView::run(CancelToken cancel) {
    // The view can be destroyed during any `co_await`, so after each one `self` is checked before
    // a member is touched.
    QPointer<DeskSessionView> self(this);
    // Copied into the coroutine's frame, so the wait does not depend on a member of a view that
    // may go meanwhile.
    const SleepFn sleep = m_sleep;
    while (self && !cancel.isCancelled()) {
        co_await self->refresh(cancel);
        if (!self || cancel.isCancelled())
            co_return;
        // Whatever an ended session said last stays; nothing more comes.
        if (self->m_session.state == QLatin1String("ended")) {
            self->m_finished = true;
            // Cleared only when the member still holds this loop's token; the token of a newer
            // loop must stay.
            if (self->m_task && self->m_task->notifier() == cancel.notifier())
                self->m_task.reset();
            co_return;
        }
        try {
            co_await sleep(interval, cancel);
        } catch (...) {
            // Cut short by cancellation: the check above the next load ends the loop.
        }
    }
}

QCoro::Task<void> DeskSessionView::refresh(CancelToken cancel) {
    QPointer<DeskSessionView> self(this);
    // The API and the callback are local copies, so they outlast the view if it is destroyed while
    // the request runs.
    const std::shared_ptr<DeskAPI> api = m_api;
    const std::function<void()> signedOut = m_context.signedOut();
    QString name = m_session.name;
    std::exception_ptr error;
    try {
        const ConversationPage page = co_await api->sessionConversation(std::move(name), cancel);
        if (!self || cancel.isCancelled())
            co_return;
        self->apply(page);
    } catch (...) {
        // The error is only kept here and sorted below, after the check that the view still exists
        // and the load is still wanted.
        error = std::current_exception();
    }
    if (!self || cancel.isCancelled())
        co_return;
    if (error) {
        // A cancelled load ends without a text and without `refreshed`, as a stopped view is no
        // failure.
        if (isCancelled(error))
            co_return;
        if (isNotSignedIn(error)) {
            // The signal goes first. A slot may delete the view here, so nothing after it uses
            // `self`; the callback is the local copy.
            Q_EMIT self->refreshed();
            if (signedOut)
                signedOut();
            co_return;
        }
        // The text shows only while the timeline is empty. With messages on screen they stay, and
        // the next successful load clears the error.
        self->m_error = errorText(error);
        self->updateEmpty();
    }
    Q_EMIT self->refreshed();
}

void DeskSessionView::apply(const ConversationPage& page) {
    // The page is merged into a copy, and the copy is taken over only when its messages differ.
    // Otherwise `change` stays empty and the rows are compared for the clock's sake alone.
    DeskTimeline merged = m_timeline;
    const DeskTimeline::Loaded loaded = merged.load(page.messages, true);
    ListChange change;
    if (merged.messages() != m_timeline.messages()) {
        m_timeline = std::move(merged);
        change = loaded.change;
    }
    // A page without a state leaves the last known one in place.
    if (page.state)
        m_state = *page.state;
    m_error.reset();
    // Rows hang on the clock too (day labels), so they are worked out on every load.
    updateRows(change);
    updateHeader();
    updateEmpty();
}

void DeskSessionView::updateRows(const ListChange& change) {
    QList<DeskRow> rows = deskRows(m_timeline.messages(), WallClock::now(), DeskCalendar::system());
    if (change.reset) {
        m_rows = std::move(rows);
        m_rowIndex.clear();
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            m_rowIndex.insert(m_rows[i].message.key, i);
        m_list->reset();
        return;
    }
    // A message changes its neighbours' rows too (groups, separators): every kept row that
    // reads differently now is drawn again.
    const QHash<QString, qsizetype> oldIndex = m_rowIndex;
    const QList<DeskRow> oldRows = m_rows;
    m_rows = std::move(rows);
    m_rowIndex.clear();
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        m_rowIndex.insert(m_rows[i].message.key, i);

    ListChange out;
    out.removed = change.removed;
    out.inserted = change.inserted;
    for (const DeskRow& row : std::as_const(m_rows)) {
        const QString& key = row.message.key;
        if (change.inserted.contains(key))
            continue;
        const auto it = oldIndex.constFind(key);
        // If C arrives after A and B, C is in `inserted` and skipped here. B is compared with its
        // old row and is listed only if C changed how it reads; A is equal and left alone. A key
        // the old index doesn't know is listed as well.
        if (it == oldIndex.constEnd() || change.updated.contains(key) || !(oldRows[*it] == row))
            out.updated.append(key);
    }
    // Most polls bring nothing new, and then the list is not touched.
    if (!out.isEmpty())
        m_list->applyChange(out);
}

void DeskSessionView::updateHeader() {
    m_title->setText(m_session.name);
    m_subtitle->setText(m_session.task.value_or(QString()));
    m_subtitle->setVisible(!m_subtitle->text().isEmpty());
    // The session record decides first: once it says ended, the state from the last page no longer
    // counts.
    if (m_session.state == QLatin1String("ended")) {
        m_status->setLabel(QStringLiteral("ended"));
        m_status->setActive(false);
    } else {
        m_status->setLabel(rawValue(m_state));
        m_status->setActive(m_state == DeskState::working);
    }
}

void DeskSessionView::updateEmpty() {
    // The text is set even while hidden, so it is right as soon as the timeline is empty. An error
    // takes the place of the usual text.
    m_empty->setText(m_error.value_or(QStringLiteral("Nothing said yet.")));
    m_empty->setVisible(m_timeline.isEmpty());
}

DeskSessionView* deskSessionView(const DeskSession& session, const ModuleContext& context,
                                 QWidget* parent) {
    return new DeskSessionView(session, context, nullptr, ContinuousClock::sleeper(), parent);
}

} // namespace quorb::desk
