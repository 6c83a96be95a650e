#include "MessageText.h"

#include "TextBound.h"

#include <QClipboard>
#include <QEvent>
#include <QFocusEvent>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRawFont>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace quorb::messages {

namespace {

// Heights kept per width before the oldest are dropped (a window being resized asks many).
constexpr qsizetype maxHeights = 16;
// Wider than this the hint stops growing: a long message wraps rather than asks for a wide row.
constexpr int hintCharacters = 80;
// What the words keep when the line around them is short of room (and at least their widest
// character): the name and the time give way first.
constexpr int leastCharacters = 4;

// Every line end becomes a line separator, which a text layout breaks at; a carriage return
// before a line feed becomes a zero-width space, so that the pair makes one break. Positions
// stay those of the text.
QString laidOutText(const QString& text) {
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (!TextBound::endsLine(out.at(i), TextBound::LineEnds::any))
            continue;
        const bool pair = out.at(i) == u'\r' && i + 1 < out.size() && out.at(i + 1) == u'\n';
        out[i] = pair ? QChar(0x200B) : QChar(QChar::LineSeparator);
    }
    return out;
}

QTextOption wrapping(QTextOption::WrapMode mode = QTextOption::WrapAtWordBoundaryOrAnywhere) {
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(mode);
    return option;
}

// A word longer than this may be longer than a line: its lines are found by breaking anywhere
// first. Breaking at words, the text layout reads the whole rest of such a word for each line.
constexpr qsizetype longWord = 64;

// Where a line may break in `text`, in order.
QList<qsizetype> lineBreaks(const QString& text) {
    QList<qsizetype> breaks;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary())
        breaks.append(at);
    return breaks;
}

} // namespace

MessageText::MessageText(QWidget* parent)
    : QWidget(parent) {
    setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::ClickFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void MessageText::setText(const QString& text) {
    if (text == m_full && !m_shownText.isNull())
        return;
    m_full = text;
    m_text = TextBound::cut(text);
    m_shownText = laidOutText(m_text);
    m_breaks = lineBreaks(m_shownText);
    m_anchor = m_cursor = 0;
    setAccessibleName(m_text);
    invalidate();
}

void MessageText::invalidate() {
    m_shaped = false;
    m_laidWidth = -1;
    m_heights.clear();
    m_natural = -1;
    m_hintHeight = 0;
    m_widest = -1;
    updateGeometry();
    update();
}

QString MessageText::selectedText() const {
    const int from = std::min(m_anchor, m_cursor);
    const int to = std::max(m_anchor, m_cursor);
    // The "…" of a text shown in part stands for the rest of it.
    if (from < to && to == m_text.size() && m_text.size() != m_full.size())
        return m_full.mid(from);
    return m_text.mid(from, to - from);
}

void MessageText::selectAll() {
    select(0, int(m_text.size()));
}

QTextLayout& MessageText::laidOut(qreal width) const {
    static const QTextOption atWords = wrapping();
    static const QTextOption anywhere = wrapping(QTextOption::WrapAnywhere);
    QTextLayout& layout = m_layout;
    if (!m_shaped) {
        // Kept shaped: laying it out at another width then only breaks its lines again.
        layout.setText(m_shownText);
        layout.setFont(font());
        layout.setCacheEnabled(true);
        m_shaped = true;
        m_laidWidth = -1;
    }
    if (m_laidWidth == width)
        return layout;
    layout.setTextOption(atWords);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A line that starts a long word: broken anywhere it ends where breaking at words would
        // end it, unless the word ends on it. Each line then costs its own length.
        const int start = line.textStart();
        const auto next = std::upper_bound(m_breaks.cbegin(), m_breaks.cend(), start);
        const qsizetype wordEnd = next == m_breaks.cend() ? m_shownText.size() : *next;
        if (wordEnd - start > longWord) {
            layout.setTextOption(anywhere);
            line.setLineWidth(width);
            layout.setTextOption(atWords);
            if (start + line.textLength() >= wordEnd)
                line.setLineWidth(width);
        } else {
            line.setLineWidth(width);
        }
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    m_laidWidth = width;
    m_laidHeight = y;
    return layout;
}

int MessageText::textWidth(int width) const {
    const QMargins margins = contentsMargins();
    return std::max(width - margins.left() - margins.right(), 0);
}

QTextLayout& MessageText::shown() {
    return laidOut(textWidth(this->width()));
}

bool MessageText::hasHeightForWidth() const {
    return true;
}

int MessageText::heightForWidth(int width) const {
    const int text = textWidth(width);
    auto found = m_heights.constFind(text);
    if (found == m_heights.constEnd()) {
        if (m_heights.size() >= maxHeights)
            m_heights.clear();
        laidOut(text);
        found = m_heights.insert(text, int(std::ceil(m_laidHeight)));
    }
    const QMargins margins = contentsMargins();
    return *found + margins.top() + margins.bottom();
}

void MessageText::measure() const {
    if (m_natural >= 0)
        return;
    const QTextLayout& layout = laidOut(1e6);
    m_natural = layout.maximumWidth();
    m_longest = layout.minimumWidth();
    // The height at the hint's width, as the lines at their natural width fill it: a hint, which
    // costs no layout at another width.
    const qreal most = std::max(1, hintWidth());
    m_hintHeight = 0;
    for (int n = 0; n < layout.lineCount(); ++n) {
        const QTextLine line = layout.lineAt(n);
        m_hintHeight += std::max(1.0, std::ceil(line.naturalTextWidth() / most)) * line.height();
    }
    // The widest glyph, from the glyphs laid out: measuring each character on its own would
    // lay out the text again once per character.
    m_widest = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (const QPointF& advance : run.rawFont().advancesForGlyphIndexes(run.glyphIndexes()))
            m_widest = std::max(m_widest, advance.x());
    }
}

qreal MessageText::naturalWidth() const {
    measure();
    return m_natural;
}

qreal MessageText::longestWord() const {
    measure();
    return m_longest;
}

int MessageText::keptWidth(int room) const {
    const QMargins margins = contentsMargins();
    const int sides = margins.left() + margins.right();
    const int natural = int(std::ceil(naturalWidth())) + sides;
    const int longest = int(std::ceil(longestWord())) + sides;
    const int kept = std::max({room / 2, longest <= room ? longest : 0, minimumSizeHint().width()});
    return std::max(0, std::min({kept, natural, room}));
}

int MessageText::hintWidth() const {
    return QFontMetrics(font()).averageCharWidth() * hintCharacters;
}

QSize MessageText::sizeHint() const {
    measure();
    const QMargins margins = contentsMargins();
    const int width =
        std::min(int(std::ceil(m_natural)), hintWidth()) + margins.left() + margins.right();
    return {width, int(std::ceil(m_hintHeight)) + margins.top() + margins.bottom()};
}

qreal MessageText::widestCharacter() const {
    measure();
    return m_widest;
}

QSize MessageText::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    const int least = std::max(QFontMetrics(font()).averageCharWidth() * leastCharacters,
                               int(std::ceil(widestCharacter())));
    const int width =
        std::min(int(std::ceil(naturalWidth())), least) + margins.left() + margins.right();
    return {width, QFontMetrics(font()).height() + margins.top() + margins.bottom()};
}

QList<QRectF> MessageText::glyphRects() {
    QList<QRectF> rects;
    QTextLayout& layout = shown();
    const QPointF origin = contentsRect().topLeft();
    for (int n = 0; n < layout.lineCount(); ++n) {
        const QTextLine line = layout.lineAt(n);
        const int end = line.textStart() + line.textLength();
        for (int i = line.textStart(); i < end; ++i) {
            const QChar c = m_shownText.at(i);
            if (c.isSpace() || c.unicode() == 0x200B || c.isLowSurrogate())
                continue;
            const int next = c.isHighSurrogate() ? i + 2 : i + 1;
            const qreal a = line.cursorToX(i);
            const qreal b = line.cursorToX(std::min(next, end));
            rects << QRectF(std::min(a, b), line.y(), std::abs(b - a), line.height())
                         .translated(origin);
        }
    }
    return rects;
}

void MessageText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        invalidate();
    QWidget::changeEvent(event);
}

void MessageText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update();
}

void MessageText::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    QList<QTextLayout::FormatRange> selections;
    if (m_anchor != m_cursor) {
        QTextLayout::FormatRange range;
        range.start = std::min(m_anchor, m_cursor);
        range.length = std::abs(m_cursor - m_anchor);
        range.format.setBackground(palette().brush(QPalette::Highlight));
        range.format.setForeground(palette().brush(QPalette::HighlightedText));
        selections << range;
    }
    // Only the lines in the part to paint: a long text shows a screenful of its lines at most.
    shown().draw(&painter, contentsRect().topLeft(), selections, event->rect());
}

int MessageText::positionAt(const QPoint& point) {
    QTextLayout& layout = shown();
    const QPointF at = QPointF(point) - contentsRect().topLeft();
    for (int n = 0; n < layout.lineCount(); ++n) {
        const QTextLine line = layout.lineAt(n);
        if (at.y() < line.y() + line.height() || n == layout.lineCount() - 1)
            return line.xToCursor(at.x());
    }
    return 0;
}

void MessageText::select(int anchor, int cursor) {
    const int size = int(m_text.size());
    anchor = std::clamp(anchor, 0, size);
    cursor = std::clamp(cursor, 0, size);
    if (anchor == m_anchor && cursor == m_cursor)
        return;
    m_anchor = anchor;
    m_cursor = cursor;
    update();
}

void MessageText::copyTo(int mode) const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (m_anchor == m_cursor || !clipboard)
        return;
    if (mode == QClipboard::Selection && !clipboard->supportsSelection())
        return;
    clipboard->setText(selectedText(), QClipboard::Mode(mode));
}

void MessageText::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // The row's own menu opens on a secondary click.
        event->ignore();
        return;
    }
    const int at = positionAt(event->position().toPoint());
    select((event->modifiers() & Qt::ShiftModifier) ? m_anchor : at, at);
    m_selecting = true;
}

void MessageText::mouseMoveEvent(QMouseEvent* event) {
    if (!m_selecting || !(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    select(m_anchor, positionAt(event->position().toPoint()));
}

void MessageText::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_selecting || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_selecting = false;
    copyTo(QClipboard::Selection);
}

void MessageText::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const int at = positionAt(event->position().toPoint());
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, m_text);
    words.setPosition(at);
    const bool atStart =
        words.isAtBoundary() && words.boundaryReasons().testFlag(QTextBoundaryFinder::StartOfItem);
    const int start = atStart ? at : int(words.toPreviousBoundary());
    words.setPosition(at);
    const int end = int(words.toNextBoundary());
    select(std::max(start, 0), end < 0 ? int(m_text.size()) : end);
    m_selecting = false;
    copyTo(QClipboard::Selection);
}

void MessageText::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copyTo(QClipboard::Clipboard);
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MessageText::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // A selection shows only while the words have the focus, as a label's does; a menu opening
    // over them keeps it.
    if (event->reason() != Qt::PopupFocusReason)
        select(m_cursor, m_cursor);
}

} // namespace quorb::messages
