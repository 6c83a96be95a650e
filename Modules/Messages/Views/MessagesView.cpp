/*
 * Draws the messaging screen from a MessagesModel and turns clicks and typing into calls on it.
 * Most model signals are gathered into one refresh(), which rewrites the status word, the empty
 * pane and the keyed rows of the column. A change of the open conversation is not gathered:
 * openChanged() swaps the thread pane and its draft directly. Drafts pass through setDraft()
 * whether they come from the field, from a restored conversation or from a finished send. Polling
 * follows visibility, started in showEvent() and cancelled in hideEvent().
 */
#include "MessagesView.h"

#include "Accessibility.h"
#include "ActionCard.h"
#include "ComposeActivity.h"
#include "ComposerField.h"
#include "ConversationRow.h"
#include "FriendRow.h"
#include "Inbox.h"
#include "MessagesModel.h"
#include "MessagesRoute.h"
#include "MockSocial.h"
#include "PresenceDot.h"
#include "QuorbSession.h"
#include "ServiceOrigin.h"
#include "Status.h"
#include "TextPaint.h"
#include "ThreadPane.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace quorb::messages {

namespace {

// Picks where the model's calls go. A mock session uses the sample it is given, or a new one whose
// messages last no longer than its users do; anything else, a null session included, goes to
// SocialCalls::from().
std::unique_ptr<MessagesModel> makeModel(const ModuleContext& context,
                                         std::shared_ptr<MockSocial> sample) {
    QuorbSession* session = context.session();
    const bool mock = session && session->isMock();
    if (mock && !sample)
        sample = MockSocial::make();
    SocialCalls calls = mock ? sample->calls() : SocialCalls::from(session);
    MessagesModel::Environment environment = MessagesModel::Environment::system();
    environment.isActive = [] {
        return QGuiApplication::applicationState() == Qt::ApplicationActive;
    };
    environment.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return std::make_unique<MessagesModel>(std::move(calls), context.signedOut(), !mock,
                                           std::move(environment));
}

// Tells "no entry for this user" (nullopt) apart from an entry, which a plain value() lookup would
// blur by returning a default Seen.
std::optional<Seen> seenOf(const MessagesModel& model, const QString& username) {
    const auto found = model.seen().constFind(username);
    if (found == model.seen().cend())
        return std::nullopt;
    return *found;
}

} // namespace

MessagesView::MessagesView(const ModuleContext& context, MessagesRoute& route,
                           ComposeActivity* drafts, QWidget* parent,
                           std::shared_ptr<MockSocial> sample)
    : MessagesView(makeModel(context, std::move(sample)), route, drafts, context.theme(),
                   Options{true, ServiceOrigin::current().host}, parent) {}

// The order matters: build() creates the labels and layouts that refresh() writes to. A model that
// arrives with a conversation already open announced it before the connection was made, so
// openChanged() is called by hand at the end; m_open is still empty then, so the call is not taken
// for a repeat.
MessagesView::MessagesView(std::unique_ptr<MessagesModel> model, MessagesRoute& route,
                           ComposeActivity* drafts, const Theme& theme, Options options,
                           QWidget* parent)
    : QWidget(parent)
    , m_model(std::move(model))
    , m_route(&route)
    , m_composeActivity(drafts)
    , m_theme(theme)
    , m_options(std::move(options)) {
    build();
    MessagesModel* source = m_model.get();
    for (auto signal :
         {&MessagesModel::loadedChanged, &MessagesModel::reconnectingChanged,
          &MessagesModel::errorChanged, &MessagesModel::incomingChanged,
          &MessagesModel::outgoingChanged, &MessagesModel::invitesChanged,
          &MessagesModel::conversationsChanged, &MessagesModel::friendsChanged,
          &MessagesModel::seenChanged, &MessagesModel::meChanged, &MessagesModel::busyChanged})
        connect(source, signal, this, [this] { m_refreshLater.request(); });
    connect(source, &MessagesModel::openChanged, this, &MessagesView::openChanged);
    connect(&route, &MessagesRoute::pendingChanged, this, &MessagesView::consumeRoute);
    refresh();
    if (m_model->open())
        openChanged();
}

// Members, m_model among them, are destroyed before the QWidget base deletes its children, so a
// pane left to the base would outlive the model it refers to. The shared flag belongs to the
// application and outlives the screen, hence it is lowered here.
MessagesView::~MessagesView() {
    m_polling.cancel();
    if (m_composeActivity)
        m_composeActivity->setHasDraft(false);
    // The pane reads the model until it goes.
    delete m_pane;
}

// Reconnecting wins over loaded: (true, true) gives "reconnecting", (true, false) "online",
// (false, false) "connecting".
QString MessagesView::connection(bool loaded, bool reconnecting) {
    if (reconnecting)
        return QStringLiteral("reconnecting");
    return loaded ? QStringLiteral("online") : QStringLiteral("connecting");
}

void MessagesView::build() {
    ViewText::fill(this, m_theme.ground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The toolbar: the connection state at its trailing end.
    auto* toolbar = new QWidget(this);
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(12, 8, 12, 8);
    bar->addStretch(1);
    m_status = new Status(QStringLiteral("connecting"), false, toolbar);
    m_status->setContentsMargins(6, 0, 6, 0);
    bar->addWidget(m_status);
    outer->addWidget(toolbar);
    auto* rule = new QWidget(this);
    Accessibility::setDecorative(rule);
    rule->setFixedHeight(1);
    ViewText::fill(rule, m_theme.edge);
    outer->addWidget(rule);

    auto* body = new QWidget(this);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    outer->addWidget(body, 1);

    m_columnScroll = new QScrollArea(body);
    // Its rows and buttons are the Tab stops; the area brings the focused one into view.
    m_columnScroll->setFocusPolicy(Qt::NoFocus);
    m_columnScroll->setFrameShape(QFrame::NoFrame);
    m_columnScroll->setWidgetResizable(true);
    m_columnScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_columnScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_columnScroll->setFixedWidth(columnWidth);
    ViewText::fill(m_columnScroll->viewport(), m_theme.ground);
    // Made without a parent because setWidget() below hands it to the scroll area, which then owns
    // it.
    m_column = new QWidget;
    ViewText::fill(m_column, m_theme.ground);
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(6, 10, 6, 10);
    m_columnLayout->setSpacing(2);
    // Takes up the space under the rows so that they sit at the top. refreshColumn() inserts rows
    // at indices counted from 0, which keeps this stretch last.
    m_columnLayout->addStretch(1);
    m_columnScroll->setWidget(m_column);
    row->addWidget(m_columnScroll);

    auto* line = new QWidget(body);
    Accessibility::setDecorative(line);
    line->setFixedWidth(1);
    ViewText::fill(line, m_theme.edge);
    row->addWidget(line);

    m_detail = new QWidget(body);
    auto* detail = new QVBoxLayout(m_detail);
    detail->setContentsMargins(0, 0, 0, 0);
    detail->setSpacing(0);
    row->addWidget(m_detail, 1);

    m_empty = new QWidget(m_detail);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setSpacing(6);
    empty->addStretch(1);
    // Wrapping: in the narrowest window the pane beside the column is narrower than the line.
    m_emptyLine = ViewText::label(QString(), m_theme.label, m_theme.inkSoft, m_empty, true);
    m_emptyLine->setAlignment(Qt::AlignCenter);
    empty->addWidget(m_emptyLine);
    m_emptyError = ViewText::label(QString(), m_theme.small, m_theme.accentText, m_empty, true);
    m_emptyError->setAlignment(Qt::AlignCenter);
    empty->addWidget(m_emptyError);
    empty->addStretch(1);
    detail->addWidget(m_empty);
}

// False as well when no conversation is open or the pane has no field.
bool MessagesView::composing() const {
    return m_pane && m_pane->field() && m_pane->field()->hasFocus();
}

// Reads the titles back from the row keys in display order: "head:" is five characters, so
// "head:Friends" gives "Friends", and keys of other rows are passed over.
QStringList MessagesView::sections() const {
    QStringList out;
    for (const QString& key : m_order) {
        if (key.startsWith(QLatin1String("head:")))
            out.append(key.mid(5));
    }
    return out;
}

void MessagesView::refresh() {
    m_status->setLabel(connection(m_model->loaded(), m_model->reconnecting()));
    refreshEmpty();
    refreshColumn();
}

void MessagesView::refreshEmpty() {
    m_emptyLine->setText(m_model->loaded() ? QStringLiteral("Pick a conversation or a friend.")
                                           : QStringLiteral("Loading messages…"));
    const std::optional<QString>& error = m_model->error();
    m_emptyError->setText(error.value_or(QString()));
    // Hidden rather than left blank, so that the layout gives the missing error no line or
    // spacing.
    m_emptyError->setVisible(error.has_value());
}

// Rebuilds the column by key. Each row wanted now is taken out of m_rows, or made if it is not
// there, and put into `fresh` and `order`; what stays behind in m_rows is out of date and is
// deleted at the end. Rows that persist keep their widget, and with it their focus and click
// connections, while set() or setText() renews their contents. A key must occur once in a pass: a
// second take() of it would make another widget and drop the first from the table.
void MessagesView::refreshColumn() {
    const MessagesModel& model = *m_model;
    QHash<QString, QWidget*> fresh;
    QStringList order;
    // The row of `key`: the one shown before, or a new one.
    auto take = [&](const QString& key, auto make) {
        // QHash::take() removes the entry too, which is what marks the row as still wanted; for an
        // absent key it returns null.
        QWidget* widget = m_rows.take(key);
        if (!widget)
            widget = make();
        fresh.insert(key, widget);
        order.append(key);
        return widget;
    };
    auto head = [&](const QString& title) {
        take(QStringLiteral("head:") + title, [&] {
            QLabel* label = ViewText::label(title, m_theme.meta, m_theme.inkSoft, m_column);
            label->setContentsMargins(12, 12, 12, 4);
            return label;
        });
    };
    // Each card's buttons say whose they are: "Accept" alone is heard on every card.
    auto card = [&](const QString& key, const QString& title, const QString& subtitle,
                    const QString& busyKey, const QList<ActionCard::Button>& buttons) {
        // The cast relies on the key's prefix fixing the widget's type: "in:", "out:" and
        // "invite:" keys are used for cards alone. A new kind of row needs a prefix of its own.
        auto* widget =
            static_cast<ActionCard*>(take(key, [&] { return new ActionCard(m_theme, m_column); }));
        // Set on reused cards too, so that the name, the busy state and the person or invitation
        // held by the button handlers are those of this pass.
        widget->set(title, subtitle, buttons, model.busy().contains(busyKey));
    };

    if (!model.incoming().isEmpty() || !model.outgoing().isEmpty()) {
        head(QStringLiteral("Requests"));
        for (const SPerson& person : model.incoming()) {
            card(QStringLiteral("in:") + person.username, person.displayName(),
                 QStringLiteral("Wants to be friends"),
                 QStringLiteral("request:") + person.username,
                 {{QStringLiteral("Accept"), QButtonStyle::Kind::primary,
                   [this, person] { m_model->answerRequest(person, true); },
                   QStringLiteral("Accept %1's request").arg(person.displayName())},
                  {QStringLiteral("Decline"), QButtonStyle::Kind::quiet,
                   [this, person] { m_model->answerRequest(person, false); },
                   QStringLiteral("Decline %1's request").arg(person.displayName())}});
        }
        for (const SPerson& person : model.outgoing()) {
            card(QStringLiteral("out:") + person.username, person.displayName(),
                 QStringLiteral("Request sent"), QStringLiteral("request:") + person.username,
                 {{QStringLiteral("Cancel"), QButtonStyle::Kind::quiet,
                   [this, person] { m_model->cancelRequest(person); },
                   QStringLiteral("Cancel the request to %1").arg(person.displayName())}});
        }
    }
    if (!model.invites().isEmpty()) {
        head(QStringLiteral("Invites"));
        for (const SInvite& invite : model.invites()) {
            // A challenge's result has nothing to accept, so its buttons read "Open" and
            // "Dismiss"; both kinds still answer through answerInvite(), with true for the first
            // button and false for the second.
            const bool result = invite.kind == QLatin1String(SInvite::challengeResultKind);
            const QString open = result ? QStringLiteral("Open") : QStringLiteral("Accept");
            const QString close = result ? QStringLiteral("Dismiss") : QStringLiteral("Decline");
            const QString whose = invite.sender.displayName() + QStringLiteral("'s invitation");
            card(QStringLiteral("invite:") + invite.id, invite.sender.displayName(),
                 Inbox::inviteWords(invite), QStringLiteral("invite:") + invite.id,
                 {{open, QButtonStyle::Kind::primary,
                   [this, invite] { m_model->answerInvite(invite, true); },
                   open + QLatin1Char(' ') + whose},
                  {close, QButtonStyle::Kind::quiet,
                   [this, invite] { m_model->answerInvite(invite, false); },
                   close + QLatin1Char(' ') + whose}});
        }
    }
    const std::optional<QString> me = model.me() ? model.me()->subject : std::nullopt;
    if (!model.conversations().isEmpty()) {
        head(QStringLiteral("Conversations"));
        for (const SConversation& c : Inbox::sorted(model.conversations())) {
            auto* widget = static_cast<ConversationRow*>(take(QStringLiteral("conv:") + c.id, [&] {
                auto* row = new ConversationRow(m_theme, m_column);
                // Connected once, when the row is made; a connection made on each refresh would
                // add up on a reused row. The id is captured by value because the row outlives the
                // loop's `c`.
                connect(row, &QAbstractButton::clicked, this,
                        [this, id = c.id] { m_model->setOpen(id); });
                return row;
            }));
            widget->set(c, me, PresenceDot::statusOf(model, c.peer), model.open() == c.id);
        }
    }
    head(QStringLiteral("Friends"));
    if (model.friends().isEmpty()) {
        auto* line = static_cast<QLabel*>(take(QStringLiteral("friends-line"), [&] {
            QLabel* label =
                ViewText::label(QString(), m_theme.small, m_theme.inkSoft, m_column, true);
            label->setContentsMargins(12, 0, 12, 0);
            return label;
        }));
        // Written on each pass, since the label is reused: it starts as "…" and becomes the
        // sentence with the host once the model has loaded.
        line->setText(model.loaded() ? QStringLiteral("No friends yet. Add them on ") +
                                           m_options.host + QLatin1Char('.')
                                     : QStringLiteral("…"));
        m_friendsLine = line;
    } else {
        // The label, if there was one, was not taken in this pass and is deleted with the
        // leftovers below, so the pointer to it must go.
        m_friendsLine = nullptr;
    }
    for (const SPerson& person : Inbox::onlineFirst(model.friends(), model.seen())) {
        auto* widget =
            static_cast<FriendRow*>(take(QStringLiteral("friend:") + person.username, [&] {
                auto* row = new FriendRow(m_theme, m_column);
                connect(row, &QAbstractButton::clicked, this, [this, username = person.username] {
                    // The friend as the model knows them now.
                    for (const SPerson& p : m_model->friends()) {
                        if (p.username == username) {
                            m_model->message(p);
                            return;
                        }
                    }
                });
                return row;
            }));
        // A person without a subject has no "start:" key to look up and so is not shown as busy.
        const bool busy =
            person.subject && model.busy().contains(QStringLiteral("start:") + *person.subject);
        widget->set(person, seenOf(model, person.username), busy);
    }

    // Only rows that no section asked for are left here. Deleting a widget also takes it out of
    // its layout.
    qDeleteAll(m_rows);
    m_rows = std::move(fresh);
    // With the same keys in the same order the layout is left alone. Otherwise the rows are taken
    // out and put back from index 0: for "head:Friends" and "friends-line" that is 0 and 1, with
    // the stretch after them at 2. removeWidget() does nothing for a new row that is not in the
    // layout yet.
    if (order != m_order) {
        for (QWidget* widget : std::as_const(m_rows))
            m_columnLayout->removeWidget(widget);
        int at = 0;
        for (const QString& key : std::as_const(order)) {
            QWidget* widget = m_rows.value(key);
            m_columnLayout->insertWidget(at++, widget);
            // A child made after its parent was shown stays hidden until it is shown itself.
            widget->show();
        }
        m_order = std::move(order);
    }
}

// Moves the screen from one conversation to another, or to none, and does nothing if the same one
// is still open. The old draft is stored under the old id before m_open changes. Leaving A with
// "hi" for a new conversation B stores "hi" under A and starts B with an empty text; going back to
// A finds "hi" again and gives it to the new pane.
void MessagesView::openChanged() {
    const std::optional<QString> now = m_model->open();
    if (now == m_open)
        return;
    if (m_open)
        m_drafts.insert(*m_open, m_draft);
    const QString restored = now ? m_drafts.value(*now) : QString();
    m_open = now;

    delete m_pane;
    m_pane = nullptr;
    if (now) {
        m_pane = new ThreadPane(*m_model, *now, restored, m_theme, m_detail);
        connect(m_pane, &ThreadPane::draftEdited, this,
                [this](const QString& text) { setDraft(text, true); });
        connect(m_pane, &ThreadPane::submitted, this, &MessagesView::send);
        m_detail->layout()->addWidget(m_pane);
        m_empty->hide();
        m_pane->show();
    } else {
        m_empty->show();
    }
    // The new pane already has this text from its constructor; the call brings m_draft into line
    // with it. It must follow the swap, so that it acts on the new pane and not on the one just
    // deleted.
    setDraft(restored, false);
    if (m_pane)
        m_pane->focusComposer();
    // Done at once rather than at the next turn, so that the highlight moves to the open
    // conversation's row together with the pane.
    refreshColumn();
}

// The one place where m_draft changes. An equal text returns first, and m_draft is set before the
// pane is told, so a draftEdited signal that comes back with the same text ends there instead of
// going round. With `fromField` true the field already holds the text and is not written to again.
void MessagesView::setDraft(const QString& text, bool fromField) {
    if (text == m_draft)
        return;
    m_draft = text;
    if (!m_pane)
        return;
    if (!fromField)
        m_pane->setDraft(text);
    // Without a composer on show, the text is kept but neither the model nor the shared flag hears
    // of it.
    if (!m_pane->composerShown())
        return;
    m_model->typed(text);
    if (m_composeActivity)
        m_composeActivity->setHasDraft(!text.isEmpty());
}

// The draft is emptied, in the field as well, only if the model took the message; when send()
// returns false the text stays for another try. The focus goes back to the field either way.
void MessagesView::send() {
    if (!m_pane)
        return;
    if (m_model->send(m_draft))
        setDraft(QString(), false);
    m_pane->focusComposer();
}

// Runs when the route changes and again from showEvent(). While the screen is hidden the request
// stays pending, so a conversation named then is opened at the next show. An empty id opens
// nothing but is still used up.
void MessagesView::consumeRoute() {
    if (!m_route || !m_route->pending() || !isVisible())
        return;
    // Copied, because the route's own value is cleared below. If clearing it signals a change, the
    // call that follows finds nothing pending and returns.
    const QString id = *m_route->pending();
    if (!id.isEmpty())
        m_model->setOpen(id);
    m_route->setPending(std::nullopt);
}

// Spontaneous events come from the window system, as when a minimized window is restored; they are
// ignored here and in hideEvent(), so minimizing the window does not stop the polling.
void MessagesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    window()->setWindowTitle(QStringLiteral("Messages"));
    // m_running keeps a second loop from starting beside the first. hideEvent() cancelled the
    // previous token, so each run gets a new one.
    if (m_options.poll && !m_running) {
        m_running = true;
        m_polling = CancelToken();
        m_model->run(m_polling);
    }
    consumeRoute();
}

// Ends the polling and lets the next show start it again. The shared flag is lowered, but m_draft
// and m_drafts are untouched, so the text is still there when the screen comes back.
void MessagesView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    m_polling.cancel();
    m_running = false;
    if (m_composeActivity)
        m_composeActivity->setHasDraft(false);
}

} // namespace quorb::messages
