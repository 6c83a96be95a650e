#include "ComposerField.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace quorb::messages {

ComposerField::ComposerField(QWidget* parent)
    : QPlainTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    setBackgroundVisible(false);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The scroll area's own minimum is its hidden scroll bar's length: far wider than a line of
    // text needs, and wide enough to push the thread past the window's smallest width.
    setMinimumWidth(48);
    connect(document(), &QTextDocument::contentsChanged, this, &ComposerField::fit);
    setFixedHeight(sizeHint().height());
}

void ComposerField::setText(const QString& text) {
    if (text == toPlainText())
        return;
    setPlainText(text);
    moveCursor(QTextCursor::End);
}

void ComposerField::setPlaceholder(const QString& text) {
    if (text == m_placeholder)
        return;
    m_placeholder = text;
    viewport()->update();
}

QString ComposerField::shownPlaceholder() const {
    const qreal margin = document()->documentMargin();
    // One line: a text with line ends would otherwise still break there.
    QString line = m_placeholder;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QFontMetricsF(font()).elidedText(line, Qt::ElideRight,
                                            std::max(0.0, viewport()->width() - 2 * margin));
}

QSize ComposerField::sizeHint() const {
    const int line = fontMetrics().lineSpacing();
    const QMargins margins = contentsMargins();
    return {QPlainTextEdit::sizeHint().width(),
            m_lines * line + margins.top() + margins.bottom() + 2 * frameWidth() + 4};
}

void ComposerField::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter) {
        if (event->modifiers() & (Qt::AltModifier | Qt::ShiftModifier)) {
            insertPlainText(QStringLiteral("\n"));
        } else {
            emit submitted();
        }
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (escape && escape()) {
            event->accept();
            return;
        }
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ComposerField::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    emit focusChanged(true);
}

void ComposerField::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    emit focusChanged(false);
}

void ComposerField::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    fit();
}

void ComposerField::paintEvent(QPaintEvent* event) {
    QPlainTextEdit::paintEvent(event);
    if (m_placeholder.isEmpty() || !document()->isEmpty())
        return;
    // Text being composed by an input method stands where the placeholder would.
    const QTextLayout* first = document()->firstBlock().layout();
    if (first && !first->preeditAreaText().isEmpty())
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.setFont(font());
    const qreal margin = document()->documentMargin();
    // Where the first line of text stands: its top at the margin, its baseline one ascent down.
    painter.drawText(QPointF(margin, margin + QFontMetricsF(font()).ascent()), shownPlaceholder());
}

void ComposerField::fit() {
    // Lines as laid out at the current width: wrapped lines count.
    const QFontMetrics metrics(font());
    const int width = std::max(1, viewport()->width());
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        if (layout && layout->lineCount() > 0) {
            lines += layout->lineCount();
            continue;
        }
        const QRect bounds =
            metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, block.text());
        lines += std::max(1, bounds.height() / std::max(1, metrics.lineSpacing()));
    }
    // Beyond eight lines the field scrolls.
    setVerticalScrollBarPolicy(lines > maxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    const int shown = std::clamp(lines, 1, maxLines);
    if (shown == m_lines)
        return;
    m_lines = shown;
    updateGeometry();
    setFixedHeight(sizeHint().height());
}

} // namespace quorb::messages
