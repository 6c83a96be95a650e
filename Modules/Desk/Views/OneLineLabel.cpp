/*
 * Shows one line of text shortened to the label's width, while the full text is kept apart. Text
 * has to go in through setFullText; elide derives the shown text from it, and does so again on
 * each resize. The hinted width is measured on the full text, so a narrowed label still asks for
 * its whole line.
 */
#include "OneLineLabel.h"

#include "TextPaint.h"

#include <QResizeEvent>

namespace quorb::desk {

OneLineLabel::OneLineLabel(const QFont& font, const QColor& color, Qt::TextElideMode mode,
                           QWidget* parent)
    : QLabel(parent)
    , m_mode(mode) {
    paintText(this, font, color);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void OneLineLabel::setFullText(const QString& text) {
    if (text == m_full && !text.isEmpty())
        return;
    m_full = text;
    elide();
    updateGeometry();
}

void OneLineLabel::setColor(const QColor& color) {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color);
    setPalette(pal);
}

QSize OneLineLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_full) + 1, metrics.height()};
}

QSize OneLineLabel::minimumSizeHint() const {
    if (m_mode == Qt::ElideNone)
        return sizeHint();
    // Zero width lets a layout squeeze the label, and elide then shortens the text.
    return {0, QFontMetrics(font()).height()};
}

void OneLineLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void OneLineLabel::elide() {
    if (m_mode == Qt::ElideNone) {
        setText(m_full);
        return;
    }
    // Cut from the full text, not the shown one, so a wider label gets its characters back.
    const QString shown = QFontMetrics(font()).elidedText(m_full, m_mode, width());
    setText(shown);
    // Screen readers read the whole line, whatever the eye sees of it.
    const QString name = shown == m_full ? QString() : m_full;
    if (accessibleName() != name)
        setAccessibleName(name);
}

} // namespace quorb::desk
