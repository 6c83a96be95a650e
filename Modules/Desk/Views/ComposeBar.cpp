/*
 * Lets the user write, recall, queue, edit and send messages, with completions, attachments and a
 * status line around the field. Edits in the field land in m_draft, and draftChanged passes a
 * changed text on to the activity flag, the stored drafts, the hint and the field's height.
 * Sending empties the field at once and puts the text back if the model reports failure. Editing a
 * queued message parks the unsent draft in m_stashed until the edit ends. Showing the bar starts a
 * loop that reads usage; hiding or destroying it cancels the loop.
 */
#include "ComposeBar.h"

#include "BaselineGlyph.h"
#include "ClampedText.h"
#include "CompletionList.h"
#include "ComposeActivity.h"
#include "ComposeField.h"
#include "DeskAPI.h"
#include "DeskAttachments.h"
#include "DeskCommand.h"
#include "DeskCompletions.h"
#include "DeskDrafts.h"
#include "DeskFonts.h"
#include "DeskModel.h"
#include "DeskSkills.h"
#include "DraftInsert.h"
#include "FocusRing.h"
#include "OneLineLabel.h"
#include "QueuedAction.h"
#include "SymbolImage.h"
#include "TextBound.h"
#include "TextPaint.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QTextLayout>
#include <QTextOption>
#include <QVBoxLayout>

#include <cmath>

namespace quorb::desk {

namespace {

// A flat button that shows its title in one font and colour, standing on the first baseline of
// words in `textFont` beside it; the whole rectangle takes clicks.
class TextButton : public QAbstractButton {
public:
    // The title is drawn by a child glyph and the button takes exactly its size, so this class
    // paints only the focus line and passes colour changes on.
    TextButton(const QString& title, const QFont& font, const QColor& color, const QFont& textFont,
               QWidget* parent)
        : QAbstractButton(parent)
        , m_color(color)
        , m_title(BaselineGlyph::word(title, font, color, textFont, this)) {
        setText(title);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(title);
        setFixedSize(m_title->size());
        connect(this, &QAbstractButton::pressed, this, &TextButton::recolor);
        connect(this, &QAbstractButton::released, this, &TextButton::recolor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!hasFocus())
            return;
        QPainter p(this);
        p.setPen(QPen(m_color, 1, Qt::DotLine));
        p.drawLine(0, height() - 1, width(), height() - 1);
    }

private:
    // Connected to both pressed and released, so it reads isDown() afresh: 60 percent alpha while
    // held, the full colour otherwise.
    void recolor() {
        QColor color = m_color;
        if (isDown())
            color.setAlphaF(0.6f);
        m_title->setColor(color);
    }

    QColor m_color;
    BaselineGlyph* m_title;
};

// The "xmark" symbol centred in a square, all of which takes clicks.
class MarkButton : public QAbstractButton {
public:
    MarkButton(int side, qreal glyph, const QColor& color, const QString& tip, const QString& name,
               QWidget* parent)
        : QAbstractButton(parent)
        , m_glyph(glyph)
        , m_color(color) {
        setFixedSize(side, side);
        setCursor(Qt::PointingHandCursor);
        setToolTip(plainToolTip(tip));
        setAccessibleName(name);
        FocusRing::attach(this, 4);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Centres the symbol: a side of 20 with a glyph of 10 puts its corner at (5, 5).
        const QRectF square((width() - m_glyph) / 2, (height() - m_glyph) / 2, m_glyph, m_glyph);
        QColor color = m_color;
        if (isDown())
            color.setAlphaF(0.6f);
        SymbolImage::paint(p, square, QStringLiteral("xmark"), color);
    }

private:
    qreal m_glyph;
    QColor m_color;
};

// The field's rounded box: raised ground and a hairline edge inside it, in the accent while the
// field has the focus (the caret alone is easily missed).
class FieldBox : public QWidget {
public:
    FieldBox(const Theme& theme, QWidget* parent)
        : QWidget(parent)
        , m_fill(theme.raised)
        , m_edge(theme.edge)
        , m_accent(theme.accent) {}

    void setFocused(bool focused) {
        if (focused == m_focused)
            return;
        m_focused = focused;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half-pixel inset puts the middle of the 1-pixel pen on pixel centres, so the edge
        // stays sharp and is not cut off at the widget's border.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        p.fillPath(shape, m_fill);
        p.setPen(QPen(m_focused ? m_accent : m_edge, 1));
        p.drawPath(shape);
    }

private:
    QColor m_fill;
    QColor m_edge;
    QColor m_accent;
    bool m_focused = false;
};

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    paintText(label, font, color);
    return label;
}

// Compares, in order, the id and the fields that decide what a queued line shows. A difference in
// another field does not count as a change and leaves the lines as they are.
bool sameQueue(const QList<DeskMessage>& a, const QList<DeskMessage>& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].text != b[i].text || a[i].pending != b[i].pending ||
            a[i].delivery != b[i].delivery)
            return false;
    }
    return true;
}

bool blank(const QString& text) {
    return text.trimmed().isEmpty();
}

} // namespace

// Builds the rows from top to bottom, then the helpers, then the connections. The model is held
// through a guarded pointer, which is why the methods test it before use.
ComposeBar::ComposeBar(DeskModel& model, const Theme& theme, DeskDrafts* drafts,
                       ComposeActivity* activity, SleepFn sleep, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_theme(theme)
    , m_drafts(drafts)
    , m_activity(activity)
    , m_sleep(std::move(sleep)) {
    ViewText::fill(this, m_theme.ground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 12);
    column->setSpacing(6);

    auto* queued = new QWidget(this);
    m_queuedBox = new QVBoxLayout(queued);
    m_queuedBox->setContentsMargins(0, 0, 0, 0);
    m_queuedBox->setSpacing(6);
    queued->hide();
    column->addWidget(queued);

    m_bannerRow = new QWidget(this);
    auto* bannerLine = new QHBoxLayout(m_bannerRow);
    bannerLine->setContentsMargins(4, 0, 0, 0);
    bannerLine->setSpacing(8);
    auto* banner = new OneLineLabel(m_theme.small, m_theme.inkSoft, Qt::ElideRight, m_bannerRow);
    m_banner = banner;
    bannerLine->addWidget(banner, 1);
    auto* cancel = new MarkButton(20, 10, m_theme.inkSoft, QStringLiteral("Cancel (Esc)"),
                                  QStringLiteral("Cancel"), m_bannerRow);
    // The same button ends whichever state the banner shows. An edit comes first, as in banner(),
    // and has to go through endEdit so that the parked draft returns.
    connect(cancel, &QAbstractButton::clicked, this, [this] {
        if (!m_model)
            return;
        if (m_model->editingQueued())
            endEdit();
        else
            m_model->setReplyingTo(std::nullopt);
    });
    bannerLine->addWidget(cancel);
    m_bannerRow->hide();
    column->addWidget(m_bannerRow);

    m_box = new FieldBox(m_theme, this);
    auto* boxLine = new QHBoxLayout(m_box);
    boxLine->setContentsMargins(10, 0, 6, 0);
    boxLine->setSpacing(6);
    auto* prompt =
        textLabel(QStringLiteral("›"), deskMono(15, QFont::DemiBold), m_theme.inkSoft, m_box);
    prompt->setContentsMargins(0, 7, 0, 0);
    boxLine->addWidget(prompt, 0, Qt::AlignTop);
    m_field = new ComposeField(m_box);
    m_field->setFont(Theme::ctFont(14, 420, 100));
    QPalette palette = m_field->palette();
    palette.setColor(QPalette::Text, m_theme.ink);
    palette.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(palette);
    boxLine->addWidget(m_field, 1, Qt::AlignTop);
    column->addWidget(m_box);

    // Over the empty field; clicks go through to it.
    m_placeholder = textLabel(QString(), m_theme.body, m_theme.inkSoft, m_field);
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_placeholder->raise();
    // The filter tells the bar about the field's resizes and focus changes; see eventFilter.
    m_field->installEventFilter(this);

    auto* hint = new OneLineLabel(deskMono(11.5), m_theme.inkSoft, Qt::ElideRight, this);
    hint->setContentsMargins(4, 0, 0, 0);
    m_hint = hint;
    column->addWidget(hint);
    auto* status = new OneLineLabel(deskMono(11.5), m_theme.inkSoft, Qt::ElideRight, this);
    status->setContentsMargins(4, 0, 0, 0);
    m_status = status;
    column->addWidget(status);

    // In place of the hint and status rows while it lists something.
    m_completions = new DeskCompletions(model.sharedApi(), m_sleep, this);
    m_completionList = new CompletionList(*m_completions, m_theme, this);
    column->addWidget(m_completionList);
    // The list hides itself when it is empty, so these two rows only need the opposite state.
    connect(m_completions, &DeskCompletions::itemsChanged, this, [this] {
        const bool listing = !m_completions->items().isEmpty();
        m_hint->setVisible(!listing);
        m_status->setVisible(!listing);
    });
    connect(m_completions, &DeskCompletions::accepted, this,
            [this](const QString& draft, qsizetype caret) { takeDraft(draft, int(caret)); });
    // The model may have no skills object. The captured pointer is used only while its own signal
    // is being delivered, so it is valid there.
    if (DeskSkills* skills = model.skills()) {
        m_completions->setSkills(skills->list());
        connect(skills, &DeskSkills::listChanged, this,
                [this, skills] { m_completions->setSkills(skills->list()); });
    }

    // The attachments never touch the bar directly: text to insert, notes and errors come back
    // through these hooks.
    DeskAttachments::Hooks hooks;
    hooks.insert = [this](const QString& text) { insert(text); };
    hooks.note = [this](const QString& text) { setNote(text); };
    hooks.fail = [this](std::exception_ptr error) {
        if (m_model)
            m_model->fail(error);
    };
    m_attachments = new DeskAttachments(model.sharedApi(), std::move(hooks), {}, this);
    connect(m_attachments, &DeskAttachments::uploadingChanged, this, &ComposeBar::setUploading);

    m_field->onSubmit = [this] { send(false); };
    m_field->onEscape = [this] { escape(); };
    // True tells the field that the key was used up here.
    m_field->onKey = [this](ComposeKey k) { return key(k); };
    // Focus counts as input for the completions too, so they are updated when it comes or goes,
    // even with text and caret unchanged.
    m_field->onFocus = [this](bool focused) {
        m_editing = focused;
        complete();
    };
    // The default handler for pasted or dropped data; setAttachHandler replaces it.
    m_field->onAttach = [this](const QMimeData& mime) { return m_attachments->attach(mime); };
    connect(m_field, &ComposeField::edited, this, &ComposeBar::setDraftFromField);
    connect(m_field, &ComposeField::caretMoved, this, [this](int caret) {
        m_caret = caret;
        complete();
    });

    connect(&model, &DeskModel::timelineChanged, this, &ComposeBar::refreshQueued);
    // Starting or ending an edit changes what has to be stored, even when the text stays the same,
    // so the draft is written here as well.
    connect(&model, &DeskModel::editingQueuedChanged, this, [this] {
        keepDraft();
        refreshBanner();
        refresh();
    });
    if (m_drafts) {
        // A send that failed after an earlier bar went away put its text back.
        connect(m_drafts, &DeskDrafts::restored, this, [this](const QString& me) {
            if (m_model && me == m_model->me())
                takeKept();
        });
    }
    connect(&model, &DeskModel::replyingToChanged, this, [this] {
        refreshBanner();
        refresh();
    });
    // The signals can share this loop because they have the same pointer-to-member type; one with
    // other parameters needs its own connect.
    for (auto signal : {&DeskModel::stateChanged, &DeskModel::liveChanged,
                        &DeskModel::leadModelChanged, &DeskModel::leadEffortChanged})
        connect(&model, signal, this, &ComposeBar::refresh);

    // The signals report only later changes, so the present state is drawn once by hand.
    refreshQueued();
    refreshBanner();
    refresh();
    fitField();
}

// The flag is lowered only while this bar has it raised. A bar that was hidden first has already
// cleared m_raised and leaves the flag alone.
ComposeBar::~ComposeBar() {
    stopReading();
    // The shell may delete the screen without hiding it first.
    if (m_raised)
        setFlag(false);
}

// The field gets the sum of the outside counter and the bar's own count, so either can ask for the
// focus. With m_focus 3 and m_refocus 2 it gets 5, and the next takeDraft sends 6.
void ComposeBar::setFocusCounter(int focus) {
    m_focus = focus;
    m_field->requestFocus(m_focus + m_refocus);
}

void ComposeBar::setAttachHandler(std::function<bool(const QMimeData&)> attach) {
    m_field->onAttach = std::move(attach);
}

// Replaces the text and puts the caret at its end, without asking for the focus. The field is
// written even when the text is equal, since the caret may have moved.
void ComposeBar::setDraft(const QString& draft) {
    const bool changed = draft != m_draft;
    m_draft = draft;
    m_caret = int(draft.size());
    m_field->setText(m_draft, m_caret);
    if (changed)
        draftChanged();
    complete();
}

// Like setDraft, but with a given caret and a request for the focus: used for accepted completions
// and inserted text, after which the user goes on typing.
void ComposeBar::takeDraft(const QString& draft, int caret) {
    const bool changed = draft != m_draft;
    m_draft = draft;
    m_caret = caret;
    m_field->setText(m_draft, m_caret);
    if (changed)
        draftChanged();
    complete();
    ++m_refocus;
    m_field->requestFocus(m_focus + m_refocus);
}

// The result is held by value, so it stays intact while takeDraft replaces m_draft.
void ComposeBar::insert(const QString& text) {
    const auto [draft, caret] = insertAtCaret(m_draft, m_caret, text);
    takeDraft(draft, int(caret));
}

void ComposeBar::complete() {
    if (m_completions)
        m_completions->update(m_draft, m_caret, m_editing);
}

// The caret is stored first and in any case. Only a real difference in text runs draftChanged, so
// a field that reports back a text the bar has just set causes no second round.
void ComposeBar::setDraftFromField(const QString& text, int caret) {
    m_caret = caret;
    if (text != m_draft) {
        m_draft = text;
        draftChanged();
    }
    complete();
}

// Whatever depends on the text is updated from here; a new way of changing m_draft has to call it
// as well.
void ComposeBar::draftChanged() {
    setFlag(!m_draft.isEmpty());
    keepDraft();
    refresh();
    fitField();
}

// m_raised remembers the last value given, even without an activity object, for the destructor to
// check.
void ComposeBar::setFlag(bool hasDraft) {
    m_raised = hasDraft;
    if (m_activity)
        m_activity->setHasDraft(hasDraft);
}

// Stores the text under the model's me(), together with the edit in progress. The parked draft is
// stored only during an edit, as it has no meaning outside one.
void ComposeBar::keepDraft() {
    if (!m_drafts || !m_model)
        return;
    const std::optional<DeskMessage>& editing = m_model->editingQueued();
    m_drafts->insert(m_model->me(),
                     {m_draft, editing, editing ? m_stashed : std::optional<QString>()});
}

// Brings back a stored draft, including an unfinished edit and the draft parked behind it.
void ComposeBar::takeKept() {
    if (!m_drafts || !m_model)
        return;
    // A copy: every step below writes the bar's state back into the drafts.
    const DeskDrafts::Draft kept = m_drafts->value(m_model->me());
    // Set before the edit, because setEditingQueued can signal at once and the handler's keepDraft
    // writes m_stashed into the store.
    m_stashed = kept.editing ? kept.stashed : std::nullopt;
    m_model->setEditingQueued(kept.editing);
    setDraft(kept.text);
    // setDraft stores only when the text differs, so the edit state is written once more for the
    // case of equal text.
    keepDraft();
}

void ComposeBar::setNote(std::optional<QString> note) {
    m_note = std::move(note);
    refresh();
}

void ComposeBar::setUploading(int count) {
    m_uploading = count;
    refresh();
}

void ComposeBar::setUsage(std::optional<DeskUsage> usage) {
    m_usage = std::move(usage);
    refresh();
}

// Gives the key to the completions, then handles recall. The table is indexed by the number of the
// ComposeKey, so its order has to match that enum.
bool ComposeBar::key(ComposeKey key) {
    // An open completion list takes the keys first.
    static constexpr int qtKeys[] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_Tab, Qt::Key_Return,
                                     Qt::Key_Escape};
    if (m_completions->key(qtKeys[int(key)]))
        return true;
    // Up on an exactly empty draft recalls the last own message; every other key goes on in
    // the field.
    if (key != ComposeKey::up || !m_draft.isEmpty() || !m_model)
        return false;
    const std::optional<QString> last = m_model->lastOwnText();
    if (!last)
        return false;
    setDraft(*last);
    return true;
}

// Does nothing for a draft of only whitespace. Otherwise the field is cleared before the sending
// starts, so the user can type the next message while this one is on its way.
void ComposeBar::send(bool interrupt) {
    if (blank(m_draft) || !m_model)
        return;
    // Text, edit and parked draft are read before the resets below. After an edit the parked draft
    // becomes the field's text again; after a plain message the field is empty.
    const QString text = m_draft;
    const std::optional<DeskMessage> editing = m_model->editingQueued();
    const QString back = editing ? m_stashed.value_or(QString()) : QString();
    m_stashed.reset();
    m_note.reset();
    setDraft(back);
    keepDraft();
    refresh();
    if (m_onSend)
        m_onSend();
    sendTask(text, interrupt, editing);
}

// Runs past the return of send(), so text and edit are taken by value and live in the coroutine's
// frame.
QCoro::Task<void> ComposeBar::sendTask(QString text, bool interrupt,
                                       std::optional<DeskMessage> editing) {
    // The bar, the model and the drafts can all go away during the wait. They are held as guarded
    // pointers, and me is read beforehand for storing the text after a failure.
    QPointer<ComposeBar> self(this);
    QPointer<DeskModel> model = m_model;
    if (!model)
        co_return;
    QPointer<DeskDrafts> drafts = m_drafts;
    const QString me = model->me();
    const bool ok = co_await model->send(text, interrupt);
    if (ok)
        co_return;
    if (!self) {
        // The screen went meanwhile: the text waits in the conversation's draft.
        if (drafts)
            drafts->sendFailed(me, text, editing);
        co_return;
    }
    // Nothing typed is lost: the text comes back, with what was typed meanwhile.
    if (editing) {
        // With "note" parked and "fix" sent as the edit, send() left "note" in the field. A
        // failure parks whatever the field holds now and shows "fix" again.
        self->m_stashed = self->m_draft;
        self->setDraft(text);
    } else if (self->m_draft.isEmpty()) {
        self->setDraft(text);
    } else {
        // The failed text goes first, in the order of writing: "a" sent and "b" typed meanwhile
        // become "a" and "b" on two lines.
        self->setDraft(text + QLatin1Char('\n') + self->m_draft);
    }
    self->keepDraft();
}

// Does one thing per press, the innermost first: end the edit, drop the reply, then interrupt.
// While the model is ready there is nothing to interrupt. Otherwise a draft with text is sent as
// the interruption, and without one a bare "/esc" goes out.
void ComposeBar::escape() {
    if (!m_model)
        return;
    if (m_model->editingQueued()) {
        endEdit();
        return;
    }
    if (m_model->replyingTo()) {
        m_model->setReplyingTo(std::nullopt);
        return;
    }
    if (m_model->state() == DeskState::ready)
        return;
    if (!blank(m_draft)) {
        send(true);
        return;
    }
    // The model is a parameter and not a capture: parameters are kept in the coroutine's frame,
    // while captures would go with the lambda object at the end of this statement.
    [](QPointer<DeskModel> model) -> QCoro::Task<void> {
        if (!model)
            co_return;
        const QString stop = QStringLiteral("/esc");
        co_await model->send(stop, false);
    }(m_model);
}

// Also drops the edited text, which is replaced by the draft parked in edit().
void ComposeBar::endEdit() {
    if (m_model)
        m_model->setEditingQueued(std::nullopt);
    // The signal from setEditingQueued may already have stored the edited text as a plain draft;
    // setDraft and keepDraft below overwrite that with the parked one.
    const QString back = m_stashed.value_or(QString());
    m_stashed.reset();
    setDraft(back);
    keepDraft();
}

void ComposeBar::edit(const DeskMessage& message) {
    if (!m_model)
        return;
    // Parks the draft only when no edit is running. With "hello" typed, editing one queued message
    // and then another still leaves "hello" parked, and not the first message's text.
    if (!m_model->editingQueued())
        m_stashed = m_draft;
    m_model->setEditingQueued(message);
    setDraft(message.text);
    keepDraft();
    ++m_refocus;
    m_field->requestFocus(m_focus + m_refocus);
}

void ComposeBar::sendNow(const DeskMessage& message) {
    changeQueued(message, int(QueuedAction::now));
}

void ComposeBar::remove(const DeskMessage& message) {
    changeQueued(message, int(QueuedAction::remove));
}

// The action arrives as a number and is turned back into a QueuedAction, so callers have to pass a
// value of that enum.
void ComposeBar::changeQueued(const DeskMessage& message, int action) {
    if (!m_model)
        return;
    // Runs to its end when the bar goes away; the new queue arrives through the model's feed.
    [](QPointer<DeskModel> model, std::shared_ptr<DeskAPI> api, QString id,
       QueuedAction what) -> QCoro::Task<void> {
        try {
            co_await api->changeQueued(id, what);
        } catch (...) {
            if (model)
                model->fail(std::current_exception());
        }
    }(m_model, m_model->sharedApi(), message.id, QueuedAction(action));
}

// An edit outranks a reply, and both outrank the state, matching the order in banner() and
// escape().
QString ComposeBar::placeholder(bool editingQueued, bool replying, DeskState state) {
    if (editingQueued)
        return QStringLiteral("Edit the queued message");
    if (replying)
        return QStringLiteral("Reply");
    if (state == DeskState::ready)
        return QStringLiteral("Message");
    return QStringLiteral("Message (queued until Claude is done)");
}

// Picks a single text: a note hides the upload count, and uploads hide the key help. A count of 3
// gives "uploading 3 files…".
QString ComposeBar::hint(const std::optional<QString>& note, int uploading, DeskState state,
                         const QString& draft) {
    if (note)
        return *note;
    if (uploading == 1)
        return QStringLiteral("uploading a file…");
    if (uploading > 1)
        return QStringLiteral("uploading ") + QString::number(uploading) +
               QStringLiteral(" files…");
    // Tab types a tab in the field: the keys end with the way out of it.
    if (state == DeskState::ready)
        return QStringLiteral("/ for commands · @ for files · ↑ to recall · paste or drop a file "
                              "to attach · ctrl+tab to move on");
    if (!draft.isEmpty())
        return QStringLiteral(
            "enter queues it · esc sends it now (interrupts) · ctrl+tab to move on");
    return QStringLiteral("enter queues for when Claude is done · esc to interrupt · ↑ to recall "
                          "· ctrl+tab to move on");
}

// Joins the known parts with dots. With no model or effort, a usage of 41.6, the ready state and
// no live feed, it reads "Model · 42% this week · ready · polling".
QString ComposeBar::status(const std::optional<QString>& leadModel,
                           const std::optional<QString>& leadEffort,
                           const std::optional<DeskUsage>& usage, DeskState state, bool live) {
    QStringList parts;
    if (!leadModel) {
        parts.append(QStringLiteral("Model"));
    } else {
        // The id itself stands in for the name when the list of models has no row for it.
        QString name = *leadModel;
        for (const DeskCommand::Model& row : DeskCommand::models()) {
            if (row.id == *leadModel) {
                name = row.name;
                break;
            }
        }
        parts.append(name);
    }
    if (leadEffort)
        parts.append(*leadEffort);
    if (usage) {
        // Checked before the cast, since converting NaN, an infinity or a number out of range to
        // qint64 is undefined.
        const double rounded = std::round(usage->used); // halves away from zero
        // A figure no 64-bit integer holds is left out.
        if (std::isfinite(rounded) && rounded >= -9.2e18 && rounded <= 9.2e18)
            parts.append(QString::number(qint64(rounded)) + QStringLiteral("% this week"));
    }
    parts.append(state == DeskState::ready ? QStringLiteral("ready") : QStringLiteral("working"));
    if (!live)
        parts.append(QStringLiteral("polling"));
    return parts.join(QStringLiteral(" · "));
}

// An empty result means there is nothing to announce, and refreshBanner then hides the row.
QString ComposeBar::banner(const std::optional<DeskMessage>& editingQueued,
                           const std::optional<DeskMessage>& replyingTo) {
    if (editingQueued)
        return QStringLiteral("Editing a queued message · enter saves · esc cancels");
    if (!replyingTo)
        return QString();
    // One line, cut as the rows cut theirs: a label never measures a whole long message.
    const QString first =
        TextBound::firstLine(replyingTo->text, TextBound::LineEnds::lineFeed, true);
    return QStringLiteral("↳ replying to ") + TextBound::name(replyingTo->speaker) +
           QStringLiteral(": ") + first;
}

// Asks isHidden() and not isVisible(), so the answer is also right while the bar itself is not on
// screen yet.
QString ComposeBar::placeholderText() const {
    return m_placeholder->isHidden() ? QString() : m_placeholder->text();
}

QString ComposeBar::hintText() const {
    // The cast relies on the constructor having stored a OneLineLabel here; the same holds for the
    // status and the banner.
    return static_cast<OneLineLabel*>(m_hint)->fullText();
}

QString ComposeBar::statusText() const {
    return static_cast<OneLineLabel*>(m_status)->fullText();
}

QString ComposeBar::bannerText() const {
    return m_bannerRow->isHidden() ? QString() : static_cast<OneLineLabel*>(m_banner)->fullText();
}

// Each queued message adds exactly one item to this layout, so its count is the number of lines.
int ComposeBar::queuedLineCount() const {
    return m_queuedBox->count();
}

// Recomputes the placeholder, hint and status from the present state. It changes no state of its
// own, so it can be called after any change.
void ComposeBar::refresh() {
    if (!m_model)
        return;
    const DeskModel& model = *m_model;
    m_placeholder->setText(placeholder(model.editingQueued().has_value(),
                                       model.replyingTo().has_value(), model.state()));
    // The placeholder lies over the field outside any layout, so it has to be resized by hand
    // after a change of words.
    m_placeholder->adjustSize();
    m_placeholder->setVisible(m_draft.isEmpty());
    static_cast<OneLineLabel*>(m_hint)->setFullText(
        hint(m_note, m_uploading, model.state(), m_draft));
    static_cast<OneLineLabel*>(m_status)->setFullText(
        status(model.leadModel(), model.leadEffort(), m_usage, model.state(), model.live()));
}

void ComposeBar::refreshBanner() {
    if (!m_model)
        return;
    const QString text = banner(m_model->editingQueued(), m_model->replyingTo());
    static_cast<OneLineLabel*>(m_banner)->setFullText(text);
    m_bannerRow->setVisible(!text.isEmpty());
}

// Runs on each timeline change, most of which need not touch the queue; the comparison keeps the
// lines, and a focus on them, when nothing differs.
void ComposeBar::refreshQueued() {
    if (!m_model)
        return;
    const QList<DeskMessage> queued = m_model->timeline().queued();
    if (sameQueue(queued, m_queued))
        return;
    m_queued = queued;
    // The lines are made anew: a focus on one of their buttons goes back to the field.
    const QWidget* focus = window()->focusWidget();
    // Has to be found out before the lines are deleted, as the deletion takes the focus away with
    // them.
    const bool hadFocus = focus && m_queuedBox->parentWidget()->isAncestorOf(focus);
    while (QLayoutItem* item = m_queuedBox->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QFont mono = deskMono(11.5);
    // Every part stands on the words' first baseline and is no taller than their line: the
    // line's height never depends on the fixed-width face this machine has.
    const QFont& words = m_theme.small;
    for (const DeskMessage& message : m_queued) {
        auto* line = new QWidget;
        line->setAccessibleName(QStringLiteral("Queued message"));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(4, 0, 4, 0);
        row->setSpacing(8);
        row->addWidget(new BaselineGlyph(QStringLiteral("›"), deskMono(13, QFont::DemiBold),
                                         m_theme.inkSoft, words, 0, line),
                       0, Qt::AlignTop);
        QColor ink = m_theme.ink;
        ink.setAlphaF(0.8f);
        row->addWidget(new ClampedText(message.text, words, ink, 2, line), 1, Qt::AlignTop);
        row->addSpacing(6);
        row->addWidget(
            BaselineGlyph::word(QStringLiteral("queued"), mono, m_theme.inkSoft, words, line), 0,
            Qt::AlignTop);
        // Only a pending message still in the queue can be changed, so other lines get no buttons.
        if (message.pending && message.delivery == Delivery::queued) {
            // Each queued line has the same buttons: their names say which message they act on.
            const QString which =
                QStringLiteral(", ") +
                TextBound::firstLine(message.text, TextBound::LineEnds::lineFeed, false, 80);
            auto* edit = new TextButton(QStringLiteral("Edit"), mono, m_theme.inkSoft, words, line);
            edit->setAccessibleName(QStringLiteral("Edit") + which);
            // The message is captured by value: m_queued is replaced on the next change, and a
            // reference into it would dangle.
            connect(edit, &QAbstractButton::clicked, this,
                    [this, message] { this->edit(message); });
            row->addWidget(edit, 0, Qt::AlignTop);
            auto* now =
                new TextButton(QStringLiteral("Send now"), mono, m_theme.inkSoft, words, line);
            now->setAccessibleName(QStringLiteral("Send now") + which);
            now->setToolTip(
                plainToolTip(QStringLiteral("Interrupts Claude (/esc) and sends this at once")));
            connect(now, &QAbstractButton::clicked, this, [this, message] { sendNow(message); });
            row->addWidget(now, 0, Qt::AlignTop);
            // The button is as tall as a line of the words, so it does not stretch the row.
            auto* drop = new MarkButton(QFontMetrics(words).height(), 8, m_theme.inkSoft,
                                        QStringLiteral("Remove it"),
                                        QStringLiteral("Remove the queued message"), line);
            drop->setAccessibleName(QStringLiteral("Remove the queued message") + which);
            connect(drop, &QAbstractButton::clicked, this, [this, message] { remove(message); });
            row->addWidget(drop, 0, Qt::AlignTop);
        }
        m_queuedBox->addWidget(line);
    }
    // The box's parent is the widget made for it in the constructor; hiding it also removes the
    // column's spacing around an empty queue.
    m_queuedBox->parentWidget()->setVisible(!m_queued.isEmpty());
    if (hadFocus && m_field->isVisible())
        m_field->setFocus(Qt::OtherFocusReason);
}

// Measures with its own text layouts, using the field's font, tab stops and viewport width, and
// stops counting once an eighth line turns up.
void ComposeBar::fitField() {
    // The field grows with the draft up to seven lines, then scrolls: the draft and one space,
    // laid out as the field lays out its text.
    constexpr int most = 7;
    const int width = std::max(1, m_field->viewport()->width());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(m_field->tabStopDistance());
    int lines = 0;
    qreal height = 0;
    bool more = false;
    // The added space gives the last paragraph some content, so an empty draft is one line high
    // and a draft ending in a line break shows the new line.
    for (const QString& paragraph : (m_draft + QLatin1Char(' ')).split(QLatin1Char('\n'))) {
        if (lines == most) {
            more = true;
            break;
        }
        QTextLayout layout(paragraph, m_field->font());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // An eighth line was created, so there is more than fits; its height is not added and
            // the field stays at seven lines.
            if (lines == most) {
                more = true;
                break;
            }
            line.setLineWidth(width);
            height += line.height();
            ++lines;
        }
        layout.endLayout();
    }
    // Three lines of 17 pixels give a height of 51 + 1 + 16 = 68.
    m_field->setVerticalScrollBarPolicy(more ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // The field counts a line as shown only with a pixel to spare.
    m_field->setFixedHeight(int(std::ceil(height)) + 1 + 16);
    m_placeholder->move(m_field->viewport()->geometry().topLeft());
}

// A new width wraps the draft differently, so a resize measures the field again. The events are
// only watched: the base class's answer lets them go on to the field.
bool ComposeBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_field && event->type() == QEvent::Resize)
        fitField();
    if (watched == m_field &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        static_cast<FieldBox*>(m_box)->setFocused(event->type() == QEvent::FocusIn);
    return QWidget::eventFilter(watched, event);
}

// Spontaneous events come from the window system, for example when a window is restored, and do
// not mean that the screen was opened. A draft already in the bar, or an edit already in the
// model, is not overwritten by the stored one.
void ComposeBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    // What an earlier bar left: its draft, and the edit it was making.
    if (m_draft.isEmpty() && m_drafts && m_model && !m_model->editingQueued())
        takeKept();
    fitField();
    // A loop is already running, and a second one would double the readings.
    if (m_reading)
        return;
    // stopReading cancels through the token kept in m_reading, while the loop tests the one passed
    // to it.
    CancelToken cancel;
    m_reading = cancel;
    read(cancel);
}

// Minimising the window is spontaneous and leaves both the flag and the usage loop as they are.
void ComposeBar::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    setFlag(false);
    stopReading();
}

// Emptying m_reading is what allows the next showEvent to start a new loop; without a loop this
// does nothing.
void ComposeBar::stopReading() {
    if (m_reading)
        m_reading->cancel();
    m_reading.reset();
}

// Reads the usage, hands it to setUsage and sleeps, until it is cancelled or the bar or model is
// gone. The sleep function is copied into the frame, because the bar's own copy may be destroyed
// during the wait.
QCoro::Task<void> ComposeBar::read(CancelToken cancel) {
    QPointer<ComposeBar> self(this);
    const SleepFn sleep = m_sleep;
    while (!cancel.isCancelled() && self && self->m_model) {
        // Fetched anew for each reading, and held so that it survives the wait even if the model
        // lets go of it.
        const std::shared_ptr<DeskAPI> api = self->m_model->sharedApi();
        std::optional<DeskUsage> reading;
        try {
            reading = co_await api->usage(cancel);
        } catch (...) {
            // No usage part until a later reading succeeds.
        }
        // The bar may have been deleted or hidden while the call was out. A late result is dropped
        // here, as a bar shown again has a loop of its own.
        if (!self || cancel.isCancelled())
            break;
        // After a failed call the reading is empty, which takes an older figure out of the status
        // line.
        self->setUsage(reading);
        try {
            co_await sleep(usageInterval, cancel);
        } catch (...) {
            // An interrupted sleep: the loop checks for cancellation.
        }
    }
}

} // namespace quorb::desk
