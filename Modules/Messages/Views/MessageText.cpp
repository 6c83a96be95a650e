#include "MessageText.h"

#include <QClipboard>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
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

bool isLineEnd(QChar c) {
    switch (c.unicode()) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// Every line end becomes a line separator, which a text layout breaks at; a carriage return
// before a line feed becomes a zero-width space, so that the pair makes one break. Positions
// stay those of the text.
QString laidOutText(const QString& text) {
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (!isLineEnd(out.at(i)))
            continue;
        const bool pair = out.at(i) == u'\r' && i + 1 < out.size() && out.at(i + 1) == u'\n';
        out[i] = pair ? QChar(0x200B) : QChar(QChar::LineSeparator);
    }
    return out;
}

QTextOption wrapping() {
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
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
    if (text == m_text && !m_shownText.isNull())
        return;
    m_text = text;
    m_shownText = laidOutText(text);
    m_anchor = m_cursor = 0;
    setAccessibleName(text);
    invalidate();
}

void MessageText::invalidate() {
    m_layout.reset();
    m_layoutWidth = -1;
    m_heights.clear();
    m_natural = -1;
    m_widest = -1;
    updateGeometry();
    update();
}

QString MessageText::selectedText() const {
    const int from = std::min(m_anchor, m_cursor);
    return m_text.mid(from, std::abs(m_cursor - m_anchor));
}

void MessageText::selectAll() {
    select(0, int(m_text.size()));
}

qreal MessageText::layOut(QTextLayout& layout, qreal width) const {
    layout.setText(m_shownText);
    layout.setFont(font());
    layout.setTextOption(wrapping());
    layout.setCacheEnabled(true);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

int MessageText::textWidth(int width) const {
    const QMargins margins = contentsMargins();
    return std::max(width - margins.left() - margins.right(), 0);
}

QTextLayout& MessageText::shown() {
    const int width = textWidth(this->width());
    if (!m_layout || m_layoutWidth != width) {
        m_layout = std::make_unique<QTextLayout>();
        layOut(*m_layout, width);
        m_layoutWidth = width;
    }
    return *m_layout;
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
        QTextLayout layout;
        found = m_heights.insert(text, int(std::ceil(layOut(layout, text))));
    }
    const QMargins margins = contentsMargins();
    return *found + margins.top() + margins.bottom();
}

qreal MessageText::naturalWidth() const {
    if (m_natural < 0) {
        QTextLayout layout;
        layOut(layout, 1e6);
        m_natural = layout.maximumWidth();
    }
    return m_natural;
}

QSize MessageText::sizeHint() const {
    const QMargins margins = contentsMargins();
    const int most = QFontMetrics(font()).averageCharWidth() * hintCharacters;
    const int width =
        std::min(int(std::ceil(naturalWidth())), most) + margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

qreal MessageText::widestCharacter() const {
    if (m_widest < 0) {
        const QFontMetricsF metrics(font());
        m_widest = 0;
        for (qsizetype i = 0; i < m_shownText.size(); ++i) {
            const qsizetype length =
                m_shownText.at(i).isHighSurrogate() && i + 1 < m_shownText.size() ? 2 : 1;
            m_widest = std::max(m_widest, metrics.horizontalAdvance(m_shownText.mid(i, length)));
            i += length - 1;
        }
    }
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

void MessageText::paintEvent(QPaintEvent*) {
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
    shown().draw(&painter, contentsRect().topLeft(), selections);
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
