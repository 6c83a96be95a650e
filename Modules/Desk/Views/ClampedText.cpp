/*
 * Draws plain text wrapped to the widget's width and cut with an ellipsis after a set number of
 * lines. linesAt() does the wrapping for both the height reported to the layout and the painting,
 * so the two agree at any given width. Nothing is cached: each call lays the text out again.
 */
#include "ClampedText.h"

#include "TextBound.h"

#include <QPainter>
#include <QTextLayout>

namespace quorb::desk {

// A line count below 1 is treated as 1, both for the cut and for the clamp.
ClampedText::ClampedText(const QString& text, const QFont& font, const QColor& color, int maxLines,
                         QWidget* parent)
    : QWidget(parent)
    // More than its lines show: what lies past that is never laid out.
    , m_text(TextBound::cut(text, std::max(1, maxLines) * TextBound::maxLineChars))
    , m_color(color)
    , m_maxLines(std::max(1, maxLines)) {
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a parent layout would not ask for heightForWidth().
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(m_text);
}

QStringList ClampedText::linesAt(int width) const {
    QStringList out;
    const QFontMetrics metrics(font());
    QTextLayout layout(m_text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // A line holds no text until its width is set, and the next one starts where it ends. A
        // width of 0 is raised to 1.
        line.setLineWidth(std::max(1, width));
        // With three lines allowed, this is reached when two are done. Line breaks in the rest
        // become spaces, as it is drawn as a single line.
        if (out.size() == m_maxLines - 1) {
            // The last line takes the rest of the text, cut to the width.
            QString rest = m_text.mid(line.textStart());
            rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
            out << metrics.elidedText(rest, Qt::ElideRight, std::max(1, width));
            break;
        }
        out << m_text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // At least one entry is returned, so the height is never 0.
    if (out.isEmpty())
        out << QString();
    return out;
}

int ClampedText::heightForWidth(int width) const {
    return int(linesAt(width).size()) * QFontMetrics(font()).lineSpacing();
}

QSize ClampedText::sizeHint() const {
    // The width of the text on one line; the extra pixel leaves room for rounding.
    const int width = QFontMetrics(font()).horizontalAdvance(m_text) + 1;
    return {width, heightForWidth(width)};
}

// May shrink to no width at all, but keeps the height of one line.
QSize ClampedText::minimumSizeHint() const {
    return {0, QFontMetrics(font()).lineSpacing()};
}

void ClampedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(m_color);
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    // The first baseline where a glyph beside it in another face stands (BaselineGlyph).
    qreal y = metrics.ascent();
    for (const QString& line : linesAt(width())) {
        painter.drawText(QPointF(0, y), line);
        y += QFontMetrics(font()).lineSpacing();
    }
}

} // namespace quorb::desk
