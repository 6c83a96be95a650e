/*
 * Shows one transcript message in a row that can be bound again to another message.
 * TranscriptRow::bind compares the new data with the old and picks one of three looks: activity,
 * the lead's Markdown or a person's bubble. It rebuilds the look when the kind changes and
 * otherwise only refills it. The row has no layout: heightForWidth works out and caches the
 * height, and placeChildren positions separator and look by the same sums, so the two must change
 * together. A change of content goes through changed, which drops the cached heights before
 * anybody asks again.
 */
#include "TranscriptRow.h"
#include "BaselineDot.h"
#include "BaselineGlyph.h"

#include "ActivityView.h"
#include "DeskFonts.h"
#include "ElidedLabel.h"
#include "MDCache.h"
#include "MDShown.h"
#include "MarkdownText.h"
#include "MarkdownView.h"
#include "OneLineLabel.h"
#include "PlainButton.h"
#include "TextBound.h"
#include "TextPaint.h"
#include "Theme.h"
#include "WallClock.h"

#include <QDateTime>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace quorb::desk {

namespace {

constexpr int claudeMaxWidth = 760;
constexpr int firstTop = 12;
constexpr int groupTop = 5;
constexpr int stackSpacing = 4;
constexpr int separatorAbove = 14;
constexpr int separatorBelow = 4;
constexpr qreal sendingOpacity = 0.7;

// Decides the look as well as the colour: lookFor compares the speaker with it.
const QString lead = QStringLiteral("Claude");

// The first line of a text that is not empty, or nothing; its beginning when very long (the
// quote line shows one line, cut at its end).
QString firstLine(const QString& text) {
    return TextBound::firstLine(text, TextBound::LineEnds::lineFeed);
}

// Moves a label down so that its first baseline meets that of `textFont` at the same top.
void alignBaseline(QLabel* label, const QFont& textFont) {
    // With ascents of 14 for the text and 11 for the label, the label gets a top margin of 3. A
    // label with the larger ascent gets 0, as it cannot be moved up.
    const int drop = QFontMetrics(textFont).ascent() - QFontMetrics(label->font()).ascent();
    label->setContentsMargins(0, std::max(0, drop), 0, 0);
}

// The lead's message: a dot and the whole Markdown. The dot follows the first line of text,
// wherever the first block puts it (a heading sits lower and larger than a paragraph).
class ClaudeLook : public QWidget, public AccessibleNameSource {
public:
    ClaudeLook(const Theme& theme, QWidget* parent)
        : QWidget(parent)
        , m_body(theme.body) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(textInset, 0, 0, 0);
        markdown = new MarkdownView(QString(), theme);
        row->addWidget(markdown, 1);
        // Not part of the layout: placeDot moves it by hand, in the inset that the row's left
        // margin keeps free.
        dot = new BaselineDot(dotSize, theme.body, this);
        dot->setColor(theme.speaker(lead));
    }
    void setText(const QString& text) {
        markdown->setText(text);
        // The new text may begin with another kind of block, whose baseline lies elsewhere.
        placeDot();
    }
    QString accessibleNameNow() const override {
        return QStringLiteral("Claude: ") + TranscriptRow::spokenMarkdown(markdown->blocks());
    }
    // Where the first line's baseline lies, from the top: worked out from the block's margins,
    // so it holds before the blocks are laid out.
    int firstBaseline() const {
        const QList<QWidget*>& blocks = markdown->blockViews();
        if (!blocks.isEmpty()) {
            QWidget* first = blocks.first();
            const auto* label = qobject_cast<const QLabel*>(first);
            // A block that is not a label itself is measured by the first label found inside it.
            if (!label)
                label = first->findChild<QLabel*>();
            if (label) {
                int top = label->contentsMargins().top();
                for (const QWidget* w = label->parentWidget(); w; w = w->parentWidget()) {
                    if (w->layout())
                        top += w->layout()->contentsMargins().top();
                    if (w == first)
                        break;
                }
                return top + QFontMetrics(label->font()).ascent();
            }
        }
        // Without a block or a label in it, the dot stands as beside a line of body text.
        return QFontMetrics(m_body).ascent();
    }
    MarkdownView* markdown = nullptr;
    BaselineDot* dot = nullptr;

    // The text's own measure. A layout asks a widget with a layout of its own through that
    // layout, which has no height for a width when every block is code or a table: such a
    // message would measure 0 high.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // The Markdown gets the width less the inset of 15 (a dot of 7 and a gap of 8): 400 leaves
        // 385. Below 15 it is asked for 0, not for a negative width.
        return markdown->heightForWidth(std::max(0, width - textInset));
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        placeDot();
    }

private:
    static constexpr int dotSize = 7;
    static constexpr int textInset = dotSize + 8;
    void placeDot() {
        // The dot's bottom edge 1 px below the baseline.
        dot->move(0, std::max(0, firstBaseline() + 1 - dot->height()));
    }
    QFont m_body;
};

// The bubble's ground: a rounded rectangle, with an accent border while the row is flashed.
// The border is always inside the padding, so showing it moves nothing.
class Bubble : public QWidget {
public:
    Bubble(const Theme& theme, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_theme(theme) {}
    void setBorder(bool on) {
        if (on == border)
            return;
        border = on;
        update();
    }
    bool border = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // Half a pixel inside the widget's edge, the border of one pixel is drawn whole instead of
        // being half cut off.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter.fillPath(path, m_theme.raised);
        if (border)
            painter.strokePath(path, QPen(m_theme.accent, 1));
    }

private:
    const Theme& m_theme;
};

// Anybody else's message (the user's too): the quote line above a bubble with the prompt glyph,
// the speaker's dot and name, the inline Markdown and the delivery mark.
class PersonLook : public QWidget, public AccessibleNameSource {
public:
    PersonLook(const Theme& theme, QWidget* parent)
        : QWidget(parent)
        , m_theme(theme) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(3);

        quote = new PlainButton;
        quote->setCursor(Qt::PointingHandCursor);
        auto* quoteRow = new QHBoxLayout(quote);
        quoteRow->setContentsMargins(22, 0, 0, 0);
        quoteLabel = new OneLineLabel(theme.small, theme.inkSoft, Qt::ElideRight);
        // The quote line follows the row's width; a long quote is elided and does not widen it.
        quoteLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        PlainButton::showOnly(quoteLabel);
        quoteRow->addWidget(quoteLabel);
        quote->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        column->addWidget(quote);

        bubble = new Bubble(theme);
        bubbleRow = new QHBoxLayout(bubble);
        bubbleRow->setContentsMargins(10, 7, 10, 7);
        bubbleRow->setSpacing(8);
        bubbleRow->addWidget(new BaselineGlyph(QStringLiteral("›"), deskMono(14, QFont::DemiBold),
                                               theme.inkSoft, theme.body),
                             0, Qt::AlignTop);
        dot = new BaselineDot(6, theme.body);
        bubbleRow->addWidget(dot, 0, Qt::AlignTop);
        // A long name gives way to the words.
        name = ElidedLabel::shrinkable(QString());
        paintText(name, theme.meta, theme.inkSoft);
        alignBaseline(name, theme.body);
        bubbleRow->addWidget(name, 0, Qt::AlignTop);
        // A child of the bubble but not yet in its layout: bind adds it when a message first has a
        // mark.
        mark = new QLabel(bubble);
        mark->hide();
        paintText(mark, theme.meta, theme.inkSoft);
        alignBaseline(mark, theme.body);
        column->addWidget(bubble);
    }

    // Called again for each change of the message, so every part is set both ways, shown and
    // hidden, and nothing stays from the message before.
    void bind(const DeskMessage& message, const std::optional<DeskMessage>& quoted, bool mine,
              double now) {
        // Depends on the reply alone. When the quoted message is not given, the line still shows,
        // with general words in its place.
        quote->setVisible(message.replyTo.has_value());
        QString quoteText = QStringLiteral("↳ ");
        // Names come from the service: one bounded line of them, as of the words.
        const QString quotedSpeaker = quoted ? TextBound::name(quoted->speaker) : QString();
        if (quoted) {
            quoteText += quotedSpeaker + QStringLiteral(": ") + firstLine(quoted->text);
        } else {
            quoteText += QStringLiteral("an earlier message");
        }
        quoteLabel->setFullText(quoteText);
        quote->setAccessibleName(
            QStringLiteral("Go to ") +
            (quoted ? quotedSpeaker + QStringLiteral("'s message: ") + firstLine(quoted->text)
                    : QStringLiteral("an earlier message")));

        dot->setColor(m_theme.speaker(message.speaker));
        const QString speaker = TextBound::name(message.speaker);
        // One's own message hides the name, but accessibleNameNow still speaks it.
        name->setVisible(!mine);
        name->setFullText(speaker);
        // A change of mark, delivery or quote leaves the text widget as it is and spares parsing
        // and layout.
        if (!text || message.text != m_text) {
            const MarkdownText::Style style{m_theme.body, m_theme.ink, m_theme.accentText, 0};
            // A bubble draws as much as a lead message may: of a longer text, its beginning.
            qsizetype spans = MDShown::maxSpans;
            // The text is cut before it is parsed, so a huge message costs no more than its
            // beginning; the limit on spans then applies to what was parsed.
            const InlineText inlineText =
                MDShown::withinSpans(MDCache::inlineText(TextBound::cut(message.text)), &spans);
            if (text) {
                text->setContent(inlineText, style);
            } else {
                text = new MarkdownText(inlineText, style);
                // Place 3 comes after the glyph, the dot and the name. The mark is added further
                // down and so stays last.
                bubbleRow->insertWidget(3, text, 1);
            }
            // Keeps the whole text, not the cut one, because the test above compares it with the
            // whole message.
            m_text = message.text;
            m_shown = inlineText.text;
        }
        m_speaker = speaker;
        const std::optional<QString> markText =
            transcriptMark(message, now, DeskCalendar::system());
        if (markText) {
            mark->setText(*markText);
            // Added once; later binds only show or hide it.
            if (bubbleRow->indexOf(mark) < 0)
                bubbleRow->addWidget(mark, 0, Qt::AlignTop);
            mark->setVisible(true);
        } else {
            mark->setText(QString());
            mark->setVisible(false);
        }

        const bool sending = message.delivery == Delivery::sending;
        // The effect exists only while the message is being sent. Testing for it first avoids
        // making a new one at every bind, and setting null deletes it.
        if (sending && !bubble->graphicsEffect()) {
            auto* effect = new QGraphicsOpacityEffect;
            effect->setOpacity(sendingOpacity);
            bubble->setGraphicsEffect(effect);
        } else if (!sending && bubble->graphicsEffect()) {
            bubble->setGraphicsEffect(nullptr);
        }
    }

    QString accessibleNameNow() const override {
        return m_speaker + QStringLiteral(": ") + m_shown;
    }

    PlainButton* quote = nullptr;
    OneLineLabel* quoteLabel = nullptr;
    Bubble* bubble = nullptr;
    QHBoxLayout* bubbleRow = nullptr;
    BaselineDot* dot = nullptr;
    ElidedLabel* name = nullptr;
    MarkdownText* text = nullptr;
    QLabel* mark = nullptr;

private:
    const Theme& m_theme;
    QString m_text;
    QString m_speaker;
    // The words the bubble shows.
    QString m_shown;
};

} // namespace

// The theme is kept by reference, here and in the looks, so it must outlive the row.
TranscriptRow::TranscriptRow(const Theme& theme, QWidget* parent)
    : QWidget(parent)
    , m_theme(theme) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_separator = new QLabel(this);
    paintText(m_separator, theme.meta, theme.inkSoft);
    m_separator->setAlignment(Qt::AlignCenter);
    m_separator->hide();
}

TranscriptRow::TranscriptRow(const DeskRow& row, const std::optional<DeskMessage>& quoted,
                             bool mine, qreal offset, bool highlighted, const Theme& theme,
                             QuoteAction onQuote, QWidget* parent)
    : TranscriptRow(theme, parent) {
    bind(row, quoted, mine, offset, highlighted, std::move(onQuote));
}

// Gives one line per block, and per row for a table: cells a and b read as "a, b". Code is taken
// as it stands, other texts without their inline markup, and a rule says nothing.
QString TranscriptRow::spokenMarkdown(const QList<MD>& blocks) {
    QStringList lines;
    for (const MD& block : blocks) {
        switch (block.kind) {
        case MD::Kind::rule:
            break;
        case MD::Kind::code:
            lines.append(block.text);
            break;
        case MD::Kind::table:
            for (const QStringList& row : block.rows) {
                QStringList cells;
                for (const QString& cell : row)
                    cells.append(MDCache::inlineText(cell).text);
                lines.append(cells.join(QStringLiteral(", ")));
            }
            break;
        case MD::Kind::item:
            lines.append(block.marker + QLatin1Char(' ') + MDCache::inlineText(block.text).text);
            break;
        default:
            lines.append(MDCache::inlineText(block.text).text);
            break;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QString TranscriptRow::accessibleNameNow() const {
    // The row is one item of the list to a screen reader: it reads as its message.
    if (!m_look)
        return {};
    return Accessibility::nameOf(m_look);
}

// Activity is tested first, so an activity of the lead does not become a Markdown message. The
// test also makes sure that the activity has a value, which rebuildLook and updateLook read
// without asking.
TranscriptRow::Look TranscriptRow::lookFor(const DeskMessage& message) {
    if (message.activity && message.isActivity())
        return Look::activity;
    if (message.speaker == lead)
        return Look::claude;
    return Look::person;
}

QString TranscriptRow::kindFor(const DeskMessage& message) {
    switch (lookFor(message)) {
    case Look::claude:
        return QStringLiteral("claude");
    case Look::person:
        return QStringLiteral("person");
    case Look::activity:
        return QStringLiteral("activity");
    }
    return {};
}

void TranscriptRow::bind(const DeskRow& row, const std::optional<DeskMessage>& quoted, bool mine,
                         qreal offset, bool highlighted, QuoteAction onQuote) {
    // Replaced even when the rest is the same, since two actions cannot be compared and the old
    // one may belong to an earlier binding.
    m_onQuote = std::move(onQuote);
    // Only a reply reads its quoted message.
    std::optional<DeskMessage> usedQuote = row.message.replyTo ? quoted : std::nullopt;
    const bool same = m_bound && row == m_row && usedQuote == m_quoted && mine == m_mine;
    if (!same) {
        const Look look = lookFor(row.message);
        // Both comparisons need the old row, so they come before m_row is overwritten.
        const bool otherMessage = !m_bound || row.message.key != m_row.message.key;
        const bool messageChanged =
            !m_bound || !(row.message == m_row.message) || usedQuote != m_quoted || mine != m_mine;
        m_row = row;
        m_quoted = std::move(usedQuote);
        m_mine = mine;
        m_bound = true;
        // rebuildLook fills the new look itself, so only one of the two runs. When just the
        // separator or the place in the group changed, the look is left alone.
        if (!m_look || look != m_lookKind) {
            m_lookKind = look;
            rebuildLook();
        } else if (messageChanged) {
            updateLook();
        }
        // A recycled row starts its activity folded, like any newly shown block.
        if (otherMessage && m_lookKind == Look::activity)
            activityView()->setOpen(false);
        m_separator->setVisible(m_row.separator.has_value());
        m_separator->setText(m_row.separator.value_or(QString()));
        // Comes after the look and the row's data are up to date, as the name is read from the
        // look.
        Accessibility::announceNameChange(this);
        changed();
    }
    // Outside the test above: highlight and offset may change while the message does not, and
    // neither affects the height.
    setHighlighted(highlighted);
    setOffset(offset);
}

void TranscriptRow::rebuildLook() {
    // Deleted at once, which also ends its connections to this row.
    delete m_look;
    m_look = nullptr;
    switch (m_lookKind) {
    case Look::activity: {
        auto* view = new ActivityView(*m_row.message.activity, m_theme, this);
        connect(view, &ActivityView::folded, this, [this] {
            // Clears the cached heights before the signal goes out, so whoever hears it and asks
            // gets the new height.
            changed();
            emit heightChanged();
        });
        m_look = view;
        break;
    }
    case Look::claude:
        m_look = new ClaudeLook(m_theme, this);
        break;
    case Look::person:
        m_look = new PersonLook(m_theme, this);
        break;
    }
    updateLook();
    // A child made after its parent was shown stays hidden until it is shown itself.
    if (isVisible())
        m_look->show();
}

// The casts rely on m_lookKind naming the type of m_look; rebuildLook changes the two together.
void TranscriptRow::updateLook() {
    const DeskMessage& message = m_row.message;
    switch (m_lookKind) {
    case Look::activity:
        static_cast<ActivityView*>(m_look)->setActivity(*message.activity);
        break;
    case Look::claude:
        static_cast<ClaudeLook*>(m_look)->setText(message.text);
        break;
    case Look::person: {
        auto* person = static_cast<PersonLook*>(m_look);
        person->bind(message, m_quoted, m_mine, WallClock::now());
        person->bubble->setBorder(m_highlighted);
        // The same look is refilled many times. A unique connection keeps one click from running
        // clickQuote once per refill.
        connect(person->quote, &QAbstractButton::clicked, this, &TranscriptRow::clickQuote,
                Qt::UniqueConnection);
        break;
    }
    }
}

// The cache must be empty before updateGeometry makes the parent ask for sizes. The children are
// placed here as well, because the row's own size may stay the same and then no resize event
// comes.
void TranscriptRow::changed() {
    ++m_revision;
    m_heights.clear();
    updateGeometry();
    placeChildren();
}

// Moves the look sideways only, so cached heights stay valid and the parent need not lay out
// again.
void TranscriptRow::setOffset(qreal offset) {
    if (offset == m_offset)
        return;
    m_offset = offset;
    placeChildren();
}

void TranscriptRow::setHighlighted(bool highlighted) {
    // Remembered for other looks too, since updateLook reads it when a person look is filled.
    m_highlighted = highlighted;
    if (m_lookKind == Look::person && m_look)
        static_cast<PersonLook*>(m_look)->bubble->setBorder(highlighted);
}

void TranscriptRow::setOnQuote(QuoteAction onQuote) {
    m_onQuote = std::move(onQuote);
}

ActivityView* TranscriptRow::activityView() const {
    return m_lookKind == Look::activity ? static_cast<ActivityView*>(m_look) : nullptr;
}

QString TranscriptRow::quoteText() const {
    if (m_lookKind != Look::person)
        return {};
    const auto* person = static_cast<const PersonLook*>(m_look);
    // isHidden tells whether the line itself was hidden, so the answer is right even while the row
    // is not on screen; isVisible would depend on the parents.
    return person->quote->isHidden() ? QString() : person->quoteLabel->fullText();
}

QString TranscriptRow::markText() const {
    if (m_lookKind != Look::person)
        return {};
    return static_cast<const PersonLook*>(m_look)->mark->text();
}

QString TranscriptRow::nameText() const {
    if (m_lookKind != Look::person)
        return {};
    const auto* person = static_cast<const PersonLook*>(m_look);
    return person->name->isHidden() ? QString() : person->name->fullText();
}

qreal TranscriptRow::bubbleOpacity() const {
    if (m_lookKind != Look::person)
        return 1;
    const auto* effect = qobject_cast<QGraphicsOpacityEffect*>(
        static_cast<const PersonLook*>(m_look)->bubble->graphicsEffect());
    // Without an effect the bubble is drawn at full strength.
    return effect ? effect->opacity() : 1;
}

bool TranscriptRow::borderVisible() const {
    return m_lookKind == Look::person && static_cast<const PersonLook*>(m_look)->bubble->border;
}

QString TranscriptRow::toolTipText(double now) const {
    // A message without a time shows the given moment instead.
    return longDateTime(m_row.message.at.value_or(now), DeskCalendar::system());
}

void TranscriptRow::clickQuote() {
    // Reads the row as it is bound at the time of the click, so a recycled row leads to its
    // present message's quote.
    if (m_onQuote && m_row.message.replyTo)
        m_onQuote(*m_row.message.replyTo);
}

int TranscriptRow::separatorHeight() const {
    if (!m_row.separator)
        return 0;
    // With a meta font 14 high this is 14 + 14 + 4 + 4 = 36; the last 4 part the separator from
    // the look.
    return separatorAbove + QFontMetrics(m_theme.meta).height() + separatorBelow + stackSpacing;
}

int TranscriptRow::lookWidth(int width) const {
    // Only the lead's messages are limited: of 900 they take 760, while a bubble or an activity
    // takes the full 900.
    return m_lookKind == Look::claude ? std::min(width, claudeMaxWidth) : width;
}

int TranscriptRow::lookHeight(int width) const {
    if (!m_look)
        return 0;
    // A negative height stands for no answer and falls back to the size hint.
    int height = m_look->hasHeightForWidth() ? m_look->heightForWidth(width) : -1;
    if (height < 0)
        height = m_look->sizeHint().height();
    return height;
}

// Each width is measured once until changed clears the cache, and m_measures counts those
// measurements. A first row with a separator of 36 and a look of 60 is 12 + 36 + 60 = 108 high; a
// later one without a separator is 5 + 60 = 65.
int TranscriptRow::heightForWidth(int width) const {
    const auto found = m_heights.constFind(width);
    if (found != m_heights.constEnd())
        return *found;
    ++m_measures;
    const int height =
        (m_row.first ? firstTop : groupTop) + separatorHeight() + lookHeight(lookWidth(width));
    m_heights.insert(width, height);
    return height;
}

QSize TranscriptRow::sizeHint() const {
    // At least 200 wide, so a short or missing look is not measured at a needlessly narrow width.
    const int width = m_look ? std::max(m_look->sizeHint().width(), 200) : 200;
    return {width, heightForWidth(width)};
}

QSize TranscriptRow::minimumSizeHint() const {
    // Lets the parent make the row as narrow as it likes, whatever its content would ask for.
    return {0, 0};
}

// Needs a bound row; before the first bind there is no look to place.
void TranscriptRow::placeChildren() {
    if (!m_look)
        return;
    const int w = width();
    int y = m_row.first ? firstTop : groupTop;
    if (m_row.separator) {
        // The separator spans the row and ignores the offset, which shifts only the look.
        m_separator->setGeometry(0, y + separatorAbove, w, QFontMetrics(m_theme.meta).height());
        y += separatorHeight();
    }
    const int lw = lookWidth(w);
    m_look->setGeometry(qRound(m_offset), y, lw, lookHeight(lw));
}

void TranscriptRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // With no layout to do it, each new width has to place the children again.
    placeChildren();
}

bool TranscriptRow::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        // The text is made when it is asked for, so the time in it is worded for the present
        // moment.
        QToolTip::showText(help->globalPos(), plainToolTip(toolTipText(WallClock::now())), this);
        return true;
    }
    return QWidget::event(event);
}

} // namespace quorb::desk
