#include "ThreadPane.h"

#include "Accessibility.h"
#include "BaselineGlyph.h"
#include "ComposerField.h"
#include "ElidedLabel.h"
#include "FlowLayout.h"
#include "Inbox.h"
#include "MessageRow.h"
#include "MessagesModel.h"
#include "PlainButton.h"
#include "PresenceDot.h"
#include "SymbolIcon.h"
#include "TextBound.h"
#include "TextPaint.h"
#include "ThreadList.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace quorb::messages {

namespace {

// The compose box's surface: raised, outlined in the accent while the field has focus.
class ComposeBox : public QWidget {
public:
    ComposeBox(const Theme& theme, QWidget* parent)
        : QWidget(parent)
        , m_fill(theme.raised)
        , m_edge(theme.edge)
        , m_accent(theme.accent) {}

    void setFocused(bool focused) {
        m_focused = focused;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_focused ? m_accent : m_edge, 1));
        painter.setBrush(m_fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    QColor m_fill;
    QColor m_edge;
    QColor m_accent;
    bool m_focused = false;
};

// One line that gives way to its neighbours when the pane is narrow, cut with "…" rather than
// pushing the pane wider than the window leaves it.
ElidedLabel* shrinking(const QFont& font, const QColor& color, QWidget* parent) {
    ElidedLabel* label = ElidedLabel::shrinkable(QString(), parent);
    paintText(label, font, color);
    return label;
}

// Words on one line where the row holds them, wrapped between words where it does not: they
// ask for their whole line, never for less.
class WrappedLine : public QLabel {
public:
    WrappedLine(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
        : QLabel(text, parent) {
        paintText(this, font, color);
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
    }

    QSize sizeHint() const override {
        const QMargins margins = contentsMargins();
        const int width = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) +
                          margins.left() + margins.right();
        return {width, heightForWidth(width)};
    }
};

} // namespace

std::optional<QString> ThreadPane::peerName(const std::optional<SConversation>& record) {
    if (!record)
        return std::nullopt;
    if (record->peer)
        return record->peer->displayName();
    if (record->former)
        return record->former->displayName();
    return std::nullopt;
}

QString ThreadPane::firstLine(const QString& text) {
    return TextBound::firstLine(text, TextBound::LineEnds::any);
}

ThreadPane::ThreadPane(MessagesModel& model, QString id, const QString& draft, const Theme& theme,
                       QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_id(std::move(id))
    , m_theme(theme) {
    ViewText::fill(this, theme.ground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The header.
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(18, 10, 18, 10);
    headerRow->setSpacing(8);
    m_dot = new PresenceDot(QStringLiteral("offline"), theme, header);
    headerRow->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_title = shrinking(theme.head, theme.ink, header);
    headerRow->addWidget(m_title, 0, Qt::AlignBaseline);
    // The note takes only the room the name leaves, so in a narrow pane it goes first and the
    // name keeps what it can.
    m_note = shrinking(theme.small, theme.inkSoft, header);
    m_note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    headerRow->addWidget(m_note, 1, Qt::AlignBaseline);
    column->addWidget(header);
    auto* rule = new QWidget(this);
    Accessibility::setDecorative(rule);
    rule->setFixedHeight(1);
    ViewText::fill(rule, theme.edge);
    column->addWidget(rule);

    m_list = new ThreadList(theme, this);
    column->addWidget(m_list, 1);
    connect(m_list, &ThreadList::pagingShown, this, [this] { older(); });
    connect(m_list, &ThreadList::retry, this, [this](const QString& clientId) {
        if (m_model)
            m_model->retry(clientId);
    });
    connect(m_list, &ThreadList::remove, this, [this](const QString& clientId) {
        if (m_model)
            m_model->discard(clientId);
    });
    connect(m_list, &ThreadList::reply, this, [this](const SMessage& message) {
        if (!m_model)
            return;
        m_model->setReplyingTo(message);
        focusComposer();
    });

    // The composer.
    auto* composer = new QWidget(this);
    auto* stack = new QVBoxLayout(composer);
    stack->setContentsMargins(18, 8, 18, 12);
    stack->setSpacing(5);

    m_banner = new QWidget(composer);
    auto* bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(0, 0, 0, 0);
    bannerRow->setSpacing(6);
    m_bannerText = new ElidedLabel(QString(), m_banner);
    paintText(m_bannerText, theme.small, theme.inkSoft);
    bannerRow->addWidget(m_bannerText, 1, Qt::AlignVCenter);
    auto* cancel = new PlainButton(m_banner);
    cancel->setToolTip(plainToolTip(QStringLiteral("Cancel the reply (Esc)")));
    cancel->setAccessibleName(QStringLiteral("Cancel the reply (Esc)"));
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setFixedSize(16, 16);
    auto* cancelLayout = new QHBoxLayout(cancel);
    cancelLayout->setContentsMargins(0, 0, 0, 0);
    cancelLayout->addWidget(new SymbolIcon(QStringLiteral("xmark"), 10, theme.inkSoft, cancel));
    connect(cancel, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->setReplyingTo(std::nullopt);
    });
    bannerRow->addWidget(cancel, 0, Qt::AlignVCenter);
    m_banner->hide();
    stack->addWidget(m_banner);

    m_readOnly = ViewText::label(
        QStringLiteral("Messages are between friends. This conversation stays readable."),
        theme.small, theme.inkSoft, composer, true);
    m_readOnly->hide();
    stack->addWidget(m_readOnly);

    auto* box = new ComposeBox(theme, composer);
    m_box = box;
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(12, 9, 12, 9);
    boxRow->setSpacing(8);
    auto* prompt = new BaselineGlyph(QStringLiteral("›"), MessageRow::promptFont(), theme.inkSoft,
                                     theme.body, 0, box);
    boxRow->addWidget(prompt, 0, Qt::AlignTop);
    m_field = new ComposerField(box);
    m_field->setFont(theme.body);
    QPalette look = m_field->palette();
    look.setColor(QPalette::Text, theme.ink);
    look.setColor(QPalette::PlaceholderText, theme.inkSoft);
    look.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(look);
    m_field->setPlainText(draft);
    m_field->moveCursor(QTextCursor::End);
    m_field->escape = [this] {
        if (!m_model || !m_model->replyingTo())
            return false;
        m_model->setReplyingTo(std::nullopt);
        return true;
    };
    connect(m_field, &ComposerField::focusChanged, this,
            [box](bool focused) { box->setFocused(focused); });
    connect(m_field, &QPlainTextEdit::textChanged, this,
            [this] { emit draftEdited(m_field->toPlainText()); });
    connect(m_field, &ComposerField::submitted, this, &ThreadPane::submitted);
    boxRow->addWidget(m_field, 1);
    stack->addWidget(box);

    m_hintLine = new QWidget(composer);
    // The keys are shown whole, wrapped between their words where the pane is narrower than
    // their line; the error follows them on that line where it fits, else on a line of its own,
    // cut with "…" where it is longer than the pane (its tooltip holds it whole).
    auto* hintRow = new FlowLayout(m_hintLine, 8, 2);
    hintRow->setContentsMargins(0, 0, 0, 0);
    m_keys = new WrappedLine(
        QStringLiteral("Enter sends · Alt+Enter adds a line · right-click a message (or Menu / "
                       "Shift+F10) to reply"),
        theme.meta, theme.inkSoft, m_hintLine);
    hintRow->addWidget(m_keys);
    m_hintError = ElidedLabel::shrinkable(QString(), m_hintLine);
    paintText(m_hintError, theme.meta, theme.accentText);
    m_hintError->hide();
    hintRow->addWidget(m_hintError);
    stack->addWidget(m_hintLine);
    column->addWidget(composer);

    for (auto signal : {&MessagesModel::threadsChanged, &MessagesModel::outboxChanged,
                        &MessagesModel::conversationsChanged, &MessagesModel::typingChanged,
                        &MessagesModel::moreChanged, &MessagesModel::seenChanged,
                        &MessagesModel::meChanged, &MessagesModel::replyingToChanged,
                        &MessagesModel::errorChanged, &MessagesModel::friendsChanged})
        connect(&model, signal, this, [this] { m_refreshLater.request(); });
    refresh();
}

ThreadPane::~ThreadPane() {
    m_alive.cancel();
}

void ThreadPane::setDraft(const QString& text) {
    if (text == m_field->toPlainText())
        return;
    const QSignalBlocker quiet(m_field);
    m_field->setText(text);
}

bool ThreadPane::composerShown() const {
    return !m_box->isHidden();
}

void ThreadPane::focusComposer() {
    if (!m_box->isHidden())
        m_field->setFocus(Qt::OtherFocusReason);
}

void ThreadPane::refresh() {
    if (!m_model)
        return;
    const MessagesModel& model = *m_model;
    const std::optional<SConversation> record = model.conversation(m_id);
    refreshHeader(record);

    const std::optional<QString> me = model.me() ? model.me()->subject : std::nullopt;
    const QList<MessageRow::Data> rows = MessageRow::derive(
        model.shown(m_id), me, [&model](const QString& subject) { return model.name(subject); },
        [&model](const QString& clientId) { return model.outboxError(clientId); },
        QDateTime::currentDateTime());
    // Rows first: when the last older page arrives, the indicator goes from above rows that
    // have moved out of view, so the view can keep still.
    m_list->setRows(rows, record);
    const bool paging = model.more().value(m_id, false);
    const bool pagingAppears = paging && !m_list->paging();
    m_list->setPaging(paging);
    const bool typing = model.isTyping(m_id);
    if (typing) {
        m_list->setTyping(QStringLiteral("✻ ") + peerName(record).value_or(QStringLiteral("They")) +
                          QStringLiteral(" is typing…"));
    } else {
        m_list->setTyping(std::nullopt);
    }
    refreshComposer(record);
    if (typing)
        endTypingOnTime();
    // The indicator shown where the rows left room for it: it is in view without the list
    // having moved, so nothing else asks for the page.
    if (pagingAppears && m_list->pagingInView())
        older();
}

void ThreadPane::refreshHeader(const std::optional<SConversation>& record) {
    const std::optional<SPerson> peer = record ? record->peer : std::nullopt;
    m_dot->setStatus(PresenceDot::statusOf(*m_model, peer));
    const std::optional<QString> name = peerName(record);
    static_cast<ElidedLabel*>(m_title)->setFullText(name.value_or(QStringLiteral("Conversation")));
    m_list->setName(name ? QStringLiteral("Conversation with ") + *name
                         : QStringLiteral("Conversation"));
    std::optional<QString> note;
    if (peer) {
        const auto found = m_model->seen().constFind(peer->username);
        note = Inbox::whereNote(found == m_model->seen().cend() ? std::nullopt
                                                                : std::optional<Seen>(*found));
    }
    static_cast<ElidedLabel*>(m_note)->setFullText(note.value_or(QString()));
    m_note->setVisible(note.has_value());
}

void ThreadPane::refreshComposer(const std::optional<SConversation>& record) {
    const std::optional<SMessage>& replying = m_model->replyingTo();
    if (replying) {
        const QString words = firstLine(Inbox::parseReply(replying->body.value_or(QString())).text);
        const QString text = QStringLiteral("↳ replying to ") + m_model->name(replying->author) +
                             QStringLiteral(": ") + words;
        m_bannerText->setFullText(text);
    }
    m_banner->setVisible(replying.has_value());

    const bool readOnly = record && !record->canSend;
    const bool hadFocus = m_field->hasFocus();
    m_readOnly->setVisible(readOnly);
    m_box->setVisible(!readOnly);
    m_hintLine->setVisible(!readOnly);
    if (!readOnly && hadFocus && !m_field->hasFocus())
        m_field->setFocus(Qt::OtherFocusReason);
    const QString placeholder = QStringLiteral("Message ") + peerName(record).value_or(QString());
    m_field->setPlaceholder(placeholder);
    // The placeholder goes as soon as there is text: the field keeps it as its name.
    m_field->setAccessibleName(placeholder.trimmed());
    const std::optional<QString>& error = m_model->error();
    if (error) {
        m_hintError->setFullText(*error);
        m_hintError->setToolTip(plainToolTip(*error));
    }
    m_hintError->setVisible(error.has_value());
}

QCoro::Task<void> ThreadPane::older() {
    if (m_loadingOlder || !m_model)
        co_return;
    m_loadingOlder = true;
    QPointer<ThreadPane> self(this);
    QPointer<MessagesModel> model = m_model;
    const QString id = m_id;
    const QStringList before = m_list->keys();
    co_await model->loadOlder(id);
    if (!self)
        co_return;
    m_loadingOlder = false;
    // The rows arrive through the model's change; the list keeps its first visible row still.
    refresh();
    // A page that still leaves the indicator in view (short pages, a tall window): the next
    // one, as the indicator would ask had it come into view again.
    const QStringList after = m_list->keys();
    const bool grew =
        after.size() > before.size() && (before.isEmpty() || after.first() != before.first());
    if (grew && m_list->pagingInView())
        older();
}

QCoro::Task<void> ThreadPane::endTypingOnTime() {
    if (m_typingTimed || !m_model)
        co_return;
    m_typingTimed = true;
    QPointer<ThreadPane> self(this);
    QPointer<MessagesModel> model = m_model;
    const QString id = m_id;
    const CancelToken cancel = m_alive;
    try {
        co_await model->typingEnds(id, cancel);
    } catch (...) {
        // The pane or the model went away.
        co_return;
    }
    if (!self)
        co_return;
    m_typingTimed = false;
    m_refreshLater.request();
}

} // namespace quorb::messages
