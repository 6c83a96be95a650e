#include "SelectableText.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextFrame>

#include <cmath>

namespace quorb::desk {

namespace {

// Widths kept per text before the oldest are dropped (a window being resized asks many).
constexpr qsizetype maxHeights = 16;
// Wrapped text breaks at word boundaries, and inside a word longer than the line (a path, a link,
// outside text without a blank), which would otherwise run past the widget's edge.
constexpr QTextOption::WrapMode wrapping = QTextOption::WrapAtWordBoundaryOrAnywhere;

} // namespace

SelectableText::SelectableText(QWidget* parent)
    : QLabel(parent) {
    setTextFormat(Qt::RichText);
    m_doc.setUndoRedoEnabled(false);
    // The label lays its document out without the document's margin.
    m_doc.setDocumentMargin(0);
}

void SelectableText::setRichText(const QString& html) {
    if (html == text())
        return;
    setText(html);
    invalidate();
}

void SelectableText::invalidate() {
    m_populated = false;
    m_width = -2;
    m_heights.clear();
}

void SelectableText::prepare() const {
    // The label's alignment flags (its word wrap among them) go into the document's option.
    const int align =
        int(alignment()) | Qt::TextExpandTabs | (wordWrap() ? int(Qt::TextWordWrap) : 0);
    const QTextOption::WrapMode wrap = wordWrap() ? wrapping : QTextOption::ManualWrap;
    // QLabel::setText is not virtual: a text set through it is noticed here.
    if (m_populated && m_source != text())
        m_populated = false;
    if (!m_populated || align != m_align || wrap != m_wrap || m_doc.defaultFont() != font()) {
        // A null page size keeps the document from laying out while it is set up.
        m_doc.setPageSize(QSizeF(0, 0));
        m_doc.setDefaultFont(font());
        QTextOption option = m_doc.defaultTextOption();
        option.setAlignment(QFlag(align));
        option.setWrapMode(wrap);
        m_doc.setDefaultTextOption(option);
        if (!m_populated) {
            m_source = text();
            m_doc.setHtml(m_source);
        }
        m_populated = true;
        m_align = align;
        m_wrap = wrap;
        m_width = -2;
        m_heights.clear();
    }
}

QSizeF SelectableText::layoutAt(qreal width) const {
    prepare();
    if (m_width != width) {
        m_doc.setTextWidth(width);
        m_width = width;
        ++m_layouts;
    }
    return m_doc.size();
}

int SelectableText::textWidthFor(int width) const {
    // As the label works it out: the margin and the contents margins come off.
    if (minimumWidth() > 0)
        width = std::max(width, minimumWidth());
    const QMargins margins = contentsMargins();
    return std::max(width - 2 * margin() - margins.left() - margins.right(), 0);
}

QSize SelectableText::sizeForTextWidth(qreal width) const {
    const QSizeF size = layoutAt(width);
    const QMargins margins = contentsMargins();
    const QSize text(int(std::ceil(size.width())), int(std::ceil(size.height())));
    return (text + QSize(2 * margin() + margins.left() + margins.right(),
                         2 * margin() + margins.top() + margins.bottom()))
        .expandedTo(minimumSize());
}

bool SelectableText::hasHeightForWidth() const {
    return wordWrap();
}

// What the label's own document does not cover (a frame or an indent) is left to the label.
bool SelectableText::ownLayout() const {
    return frameWidth() == 0 && indent() <= 0 && textFormat() == Qt::RichText;
}

int SelectableText::heightForWidth(int width) const {
    if (!wordWrap() || !ownLayout())
        return QLabel::heightForWidth(width);
    const int textWidth = textWidthFor(width);
    const QMargins margins = contentsMargins();
    const int extra = 2 * margin() + margins.top() + margins.bottom();
    prepare();
    auto found = m_heights.constFind(textWidth);
    if (found == m_heights.constEnd()) {
        if (m_heights.size() >= maxHeights)
            m_heights.clear();
        const int height = int(std::ceil(layoutAt(textWidth).height()));
        found = m_heights.insert(textWidth, height);
    }
    return std::max(*found + extra, minimumHeight());
}

QSize SelectableText::sizeHint() const {
    ensurePolished();
    if (!ownLayout())
        return QLabel::sizeHint();
    if (!wordWrap())
        return sizeForTextWidth(-1);
    // A width to start from, as a wrapping plain label takes it; the height at that width is
    // only known by laying the text out, so the hint gives one line and layouts ask
    // heightForWidth.
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    const int width = std::min(metrics.averageCharWidth() * 80, maximumWidth());
    return QSize(width, metrics.lineSpacing() + 2 * margin() + margins.top() + margins.bottom())
        .expandedTo(minimumSize());
}

QSize SelectableText::minimumSizeHint() const {
    if (!ownLayout())
        return QLabel::minimumSizeHint();
    if (!wordWrap())
        return sizeHint();
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    return QSize(0, metrics.lineSpacing() + 2 * margin() + margins.top() + margins.bottom())
        .expandedTo(minimumSize());
}

void SelectableText::wrapLabelDocument() {
    if (!wordWrap() || !ownLayout())
        return;
    // The document of the label's text control, which selects, finds links and paints while the
    // user works with the text. The label sets its wrapping to word boundaries only each time it
    // lays it out anew (for a new text, font or size): it does that now, if it is due, and the
    // document is then wrapped as this one is.
    QTextDocument* labelDocument = findChild<QTextDocument*>();
    if (!labelDocument)
        return;
    (void)QLabel::heightForWidth(width());
    QTextOption option = labelDocument->defaultTextOption();
    if (option.wrapMode() == wrapping)
        return;
    option.setWrapMode(wrapping);
    labelDocument->setDefaultTextOption(option);
}

bool SelectableText::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::ContextMenu:
    case QEvent::Leave:
        wrapLabelDocument();
        break;
    default:
        break;
    }
    return QLabel::event(event);
}

bool SelectableText::focusNextPrevChild(bool next) {
    wrapLabelDocument();
    return QLabel::focusNextPrevChild(next);
}

void SelectableText::changeEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::ApplicationFontChange:
        invalidate();
        break;
    default:
        break;
    }
    QLabel::changeEvent(event);
}

void SelectableText::focusInEvent(QFocusEvent* event) {
    QLabel::focusInEvent(event);
    update();
}

void SelectableText::focusOutEvent(QFocusEvent* event) {
    QLabel::focusOutEvent(event);
    update();
}

void SelectableText::paintEvent(QPaintEvent* event) {
    // While the user works with the text, or when a style sheet or a disabled state changes
    // the colours, the label paints as it always does.
    if (hasFocus() || hasSelectedText() || !isEnabled() || !ownLayout() ||
        style()->inherits("QStyleSheetStyle")) {
        wrapLabelDocument();
        QLabel::paintEvent(event);
        return;
    }
    // The label's document rectangle and its vertical placement of the text in it.
    QRect rect = contentsRect();
    rect.adjust(margin(), margin(), -margin(), -margin());
    const qreal height = layoutAt(rect.width()).height();
    qreal top = 0;
    if (alignment() & Qt::AlignVCenter)
        top = std::max((rect.height() - height) / 2, qreal(0));
    else if (alignment() & Qt::AlignBottom)
        top = std::max(rect.height() - height, qreal(0));
    const QRect area =
        QRectF(rect.x(), top + rect.y(), rect.width(), rect.height()).toAlignedRect();

    QStyleOption option;
    option.initFrom(this);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = option.palette;
    if (foregroundRole() != QPalette::Text)
        context.palette.setColor(QPalette::Text, context.palette.color(foregroundRole()));

    QPainter painter(this);
    painter.translate(area.topLeft());
    painter.setClipRect(area.translated(-area.x(), -area.y()));
    m_doc.documentLayout()->draw(&painter, context);
}

} // namespace quorb::desk
