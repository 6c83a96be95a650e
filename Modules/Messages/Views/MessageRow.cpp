/*
 * Turns messages into the rows of a thread and builds the widgets that show them. `derive`
 * compares neighboring messages to settle day separators and author runs, and its data reaches a
 * row through the constructor or `setData`. Both end in `build`, which discards the row's content
 * and makes it anew from `m_data`, so the widget pointers the row keeps last only until the next
 * build. The context menu is worked out each time it is asked for, from the current message and
 * the conversation record.
 */
#include "MessageRow.h"
#include "BaselineDot.h"
#include "BaselineGlyph.h"

#include "DateText.h"
#include "ElidedLabel.h"
#include "FlowLayout.h"
#include "Inbox.h"
#include "MessageLine.h"
#include "MessageText.h"
#include "PlainButton.h"
#include "TextBound.h"
#include "TextPaint.h"

#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace quorb::messages {

namespace {

// Widest the content grows, in pixels; in a wider row the rest stays empty beside it.
constexpr int maxWidth = 760;
// Shared by the quote above the line and the failure parts below it, so that both start at the
// same indent.
constexpr int quoteIndent = 22;

// The message line's surface: a rounded rectangle of the given fill, or nothing.
class Surface : public QWidget {
public:
    Surface(QColor fill, qreal radius, QWidget* parent)
        : QWidget(parent)
        , m_fill(fill)
        , m_radius(radius) {}

protected:
    // A fully transparent fill returns before a painter is opened; the lines of other authors rely
    // on this to show no surface.
    void paintEvent(QPaintEvent*) override {
        if (m_fill.alpha() == 0)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    QColor m_fill;
    qreal m_radius;
};

// A text button that draws only its words.
PlainButton* textButton(const QString& title, const QFont& font, const QColor& color,
                        QWidget* parent) {
    auto* button = new PlainButton(parent);
    button->setText(title);
    button->setAccessibleName(title);
    button->setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, but a click does not move the focus to it.
    button->setFocusPolicy(Qt::TabFocus);
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel* label = ViewText::label(title, font, color, button);
    PlainButton::showOnly(label);
    layout->addWidget(label);
    return button;
}

} // namespace

// Expects the messages in the order they show, since each is compared only with the one just
// before it. Two messages by one author at 23:58 and 00:02 fall on different dates: the second
// gets a separator and also counts as `first`, so the author's name shows again under the new day.
QList<MessageRow::Data>
MessageRow::derive(const QList<SMessage>& shown, const std::optional<QString>& me,
                   const std::function<QString(const QString&)>& name,
                   const std::function<std::optional<QString>(const QString&)>& error,
                   const QDateTime& now) {
    QList<Data> rows;
    rows.reserve(shown.size());
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const SMessage& m = shown[i];
        Data row;
        row.m = m;
        row.mine = me && *me == m.author;
        row.name = name(m.author);
        // The first row always opens a day. This also guards the look at `shown[i - 1]` below,
        // which `newDay ||` skips when `i` is 0.
        bool newDay = i == 0;
        if (!newDay)
            newDay = time(shown[i - 1].at).date() != time(m.at).date();
        if (newDay)
            row.separator = day(time(m.at), now);
        row.first = newDay || shown[i - 1].author != m.author;
        // Only a message whose id carries the local prefix has its error looked up, by client id;
        // a missing client id is looked up as an empty string.
        if (m.id.startsWith(QLatin1String(Inbox::localPrefix)))
            row.error = error(m.clientId.value_or(QString()));
        rows.append(std::move(row));
    }
    return rows;
}

QFont MessageRow::promptFont() {
    return Theme::code(14, QFont::DemiBold);
}

// The fraction of a millisecond is dropped by the cast. Local time matters to the callers, which
// take the calendar date from the result.
QDateTime MessageRow::time(double at) {
    return QDateTime::fromMSecsSinceEpoch(qint64(at)).toLocalTime();
}

// Compares calendar dates, not elapsed hours: at 00:05 a message from 23:55 is already
// "Yesterday". A date after today falls through to the abbreviated form.
QString MessageRow::day(const QDateTime& at, const QDateTime& now) {
    const QDate date = at.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    if (date == today)
        return QStringLiteral("Today");
    if (date == today.addDays(-1))
        return QStringLiteral("Yesterday");
    return DateText::abbreviatedDate(at);
}

// Without a record there is no "Reply", as it is unknown whether the conversation accepts
// messages. "Copy" needs just a body that is not deleted, so a message still under a local id can
// be copied too.
MessageRow::Menu MessageRow::menu(const SMessage& m, const std::optional<SConversation>& record) {
    Menu menu;
    menu.reply = !m.id.startsWith(QLatin1String(Inbox::localPrefix)) && !m.deleted && record &&
                 record->canSend;
    menu.copy = m.body.has_value() && !m.deleted;
    return menu;
}

QString MessageRow::copyText(const SMessage& m) {
    return Inbox::parseReply(m.body.value_or(QString())).text;
}

QString MessageRow::spoken(const Data& data) {
    const Inbox::ParsedReply parsed = Inbox::parseReply(data.m.body.value_or(QString()));
    QString out = data.mine ? QStringLiteral("You") : data.name;
    out += QStringLiteral(": ");
    // What the row shows of a long message, no more.
    out += data.m.deleted ? QStringLiteral("Deleted") : TextBound::cut(parsed.text);
    if (parsed.quote)
        out += QStringLiteral(", replying to ") +
               TextBound::cut(*parsed.quote, TextBound::maxLineChars);
    return out;
}

// The outer layout and its trailing stretch must exist before `build`, which inserts the content
// in front of that stretch.
MessageRow::MessageRow(Data data, const Theme& theme, QWidget* parent)
    : QWidget(parent)
    , m_data(std::move(data))
    , m_theme(theme) {
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &MessageRow::showMenu);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addStretch(0);
    build();
}

// Returning early on equal data keeps the present widgets, and with them a selection in the words.
// Otherwise they are all replaced, and a pointer taken from `textLabel` before the call must not
// be used after it.
bool MessageRow::setData(Data data) {
    if (data == m_data)
        return false;
    m_data = std::move(data);
    build();
    return true;
}

// Read back from the effect `build` sets on the line; a line without one is fully opaque.
qreal MessageRow::lineOpacity() const {
    const auto* effect =
        m_line ? qobject_cast<QGraphicsOpacityEffect*>(m_line->graphicsEffect()) : nullptr;
    return effect ? effect->opacity() : 1.0;
}

// "Copy" takes its text when the items are made, while "Reply" reads `m_data` when it is chosen,
// so it sends the message the row holds by then.
QList<PopUpMenu::Item> MessageRow::menuItems() {
    QList<PopUpMenu::Item> items;
    const Menu offered = menu(m_data.m, m_record);
    if (offered.reply) {
        items.append({QStringLiteral("Reply"), [this] { emit reply(m_data.m); }});
    }
    if (offered.copy) {
        items.append({QStringLiteral("Copy"), [text = copyText(m_data.m)] {
                          QClipboard* clipboard = QGuiApplication::clipboard();
                          clipboard->clear();
                          clipboard->setText(text);
                      }});
    }
    return items;
}

void MessageRow::showMenu() {
    const QList<PopUpMenu::Item> items = menuItems();
    if (!items.isEmpty())
        m_menu.show(items);
}

void MessageRow::showMenuAt(const QPoint& globalPos) {
    const QList<PopUpMenu::Item> items = menuItems();
    if (!items.isEmpty())
        m_menu.show(items, globalPos);
}

void MessageRow::build() {
    // Deletes the whole content with its children and takes it out of the outer layout; on the
    // first build the pointer is null and nothing happens. `m_line` and `m_text` dangle from here
    // until they are set again below.
    delete m_content;
    const Data& d = m_data;
    const SMessage& m = d.m;
    const Inbox::ParsedReply parsed = Inbox::parseReply(m.body.value_or(QString()));
    const QDateTime at = time(m.at);

    m_content = new QWidget(this);
    m_content->setMaximumWidth(maxWidth);
    auto* column = new QVBoxLayout(m_content);
    // The start of an author's run stands further from the row above than the messages that follow
    // in it.
    column->setContentsMargins(0, d.first ? 12 : 5, 0, 0);
    column->setSpacing(3);

    if (d.separator) {
        QLabel* separator = ViewText::label(*d.separator, m_theme.meta, m_theme.inkSoft, m_content);
        separator->setAlignment(Qt::AlignCenter);
        separator->setContentsMargins(0, 14, 0, 4);
        column->addWidget(separator);
    }
    // A deleted message hides its quote along with its words.
    if (parsed.quote && !m.deleted) {
        auto* quote = new ElidedLabel(QStringLiteral("↳ ") +
                                          TextBound::cut(*parsed.quote, TextBound::maxLineChars),
                                      m_content);
        paintText(quote, m_theme.small, m_theme.inkSoft);
        quote->setContentsMargins(quoteIndent, 0, 0, 0);
        column->addWidget(quote);
    }

    auto* line = new Surface(d.mine ? m_theme.raised : QColor(Qt::transparent), 6, m_content);
    m_line = line;
    auto* row = new MessageLine(line);
    row->setContentsMargins(10, d.mine ? 7 : 3, 10, d.mine ? 7 : 3);
    // The name and the stamp hold the gap beside them as their own margin: where the line is short
    // of room they give it up with their text.
    const int gap = 8;
    // `MessageLine` aligns its parts at the top, so the smaller text is pushed down by the
    // difference in ascent to share the words' baseline. With ascents of 15 and 12 the top margin
    // is 3.
    const int metaDrop = QFontMetrics(m_theme.body).ascent() - QFontMetrics(m_theme.meta).ascent();
    if (d.mine) {
        auto* prompt = new BaselineGlyph(QStringLiteral("›"), promptFont(), m_theme.inkSoft,
                                         m_theme.body, 0, line);
        row->addWidget(prompt);
    } else {
        auto* dot = new BaselineDot(6, m_theme.body, line);
        dot->setColor(m_theme.ink);
        dot->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(dot);
    }
    row->addFixed(new QSpacerItem(gap, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
    // Own messages never show a name, and others show it just once per run.
    if (!d.mine && d.first) {
        ElidedLabel* name = ElidedLabel::shrinkable(d.name, line);
        paintText(name, m_theme.meta, m_theme.inkSoft);
        name->setContentsMargins(0, metaDrop, gap, 0);
        row->addName(name);
    }
    m_text = new MessageText(line);
    m_text->setText(m.deleted ? QStringLiteral("Deleted") : parsed.text);
    m_text->setFont(m_theme.body);
    // `MessageText` paints in the palette color of its foreground role, so the color is set on a
    // copy of its palette and the role is named to match.
    QPalette words = m_text->palette();
    words.setColor(QPalette::WindowText, m.deleted ? m_theme.inkSoft : m_theme.ink);
    m_text->setPalette(words);
    m_text->setForegroundRole(QPalette::WindowText);
    // Right-clicks go to the row, whose menu they open.
    m_text->setContextMenuPolicy(Qt::NoContextMenu);
    row->addWords(m_text);
    const QString clock = DateText::shortTime(at);
    const QString stamp = d.mine ? Inbox::mark(m) + QLatin1Char(' ') + clock : clock;
    const bool failed = m.status == QLatin1String("failed");
    ElidedLabel* timeLabel = ElidedLabel::shrinkable(stamp, line);
    paintText(timeLabel, m_theme.meta, failed ? m_theme.accentText : m_theme.inkSoft);
    timeLabel->setContentsMargins(gap, metaDrop, 0, 0);
    row->addStamp(timeLabel);
    if (m.status == QLatin1String("sending") || m.status == QLatin1String("queued")) {
        // The line takes ownership of the effect, which therefore goes with it at the next build;
        // a message no longer waiting is rebuilt without one.
        auto* effect = new QGraphicsOpacityEffect(line);
        effect->setOpacity(0.7);
        line->setGraphicsEffect(effect);
    }
    column->addWidget(line);

    if (failed) {
        auto* failure = new QWidget(m_content);
        // The buttons go onto a line of their own where the thread is too narrow for them beside
        // the error, and the error wraps: nothing of the line runs past the row.
        auto* parts = new FlowLayout(failure, 10, 3);
        parts->setContentsMargins(quoteIndent, 0, 0, 0);
        if (d.error) {
            // Wrapped as the words are, inside long words too; the service's words may be among
            // them, and show a bounded beginning as a message does.
            auto* error = new MessageText(failure);
            error->setText(*d.error);
            error->setFont(m_theme.small);
            QPalette look = error->palette();
            look.setColor(QPalette::WindowText, m_theme.accentText);
            error->setPalette(look);
            error->setForegroundRole(QPalette::WindowText);
            error->setContextMenuPolicy(Qt::NoContextMenu);
            parts->addWidget(error);
        }
        // A local copy that both handlers capture by value, as they run long after this function
        // has returned.
        const QString clientId = m.clientId.value_or(QString());
        PlainButton* retryButton =
            textButton(QStringLiteral("Retry"), m_theme.small, m_theme.ink, failure);
        connect(retryButton, &QAbstractButton::clicked, this,
                [this, clientId] { emit retry(clientId); });
        PlainButton* removeButton =
            textButton(QStringLiteral("Remove"), m_theme.small, m_theme.inkSoft, failure);
        connect(removeButton, &QAbstractButton::clicked, this,
                [this, clientId] { emit remove(clientId); });
        parts->addWidget(retryButton);
        parts->addWidget(removeButton);
        column->addWidget(failure);
    }

    setToolTip(plainToolTip(DateText::completeDateShortTime(at)));
    setAccessibleName(spoken(d));
    // The cast holds because the constructor installs a `QHBoxLayout` and nothing here replaces
    // it.
    auto* outer = static_cast<QHBoxLayout*>(layout());
    // Index 0 keeps the content ahead of the constructor's stretch. With factor 1 against 0 the
    // content takes the width first, up to its maximum: in a row 1000 wide it gets 760 and the
    // stretch 240.
    outer->insertWidget(0, m_content, 1);
    // A child added to a shown widget would show only at the next turn of the event loop, and
    // until then the row measures as empty: the list measures a row as soon as it is bound.
    m_content->show();
}

} // namespace quorb::messages
