/*
 * Measures a table's cells once, when the rows are set, and from then on paints, finds links and
 * answers sizes from the stored positions. TableGrid::setRows cuts each cell into runs of one
 * font, sizes rows and columns from them and lays both out. Painting and linkAt walk those same
 * lists, so text and link areas agree. TableBlock puts the grid in a scroll area without scroll
 * bars, and after each change of rows it must call fit, because the area does not resize the grid
 * itself.
 */
#include "TableBlock.h"

#include "MDCache.h"
#include "MarkdownText.h"
#include "TextPaint.h"
#include "Theme.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quorb::desk {

namespace {

// The styles that change a run's face; a link keeps the cell's.
constexpr quint8 faceStyles =
    InlineSpan::emphasis | InlineSpan::strong | InlineSpan::code | InlineSpan::strikethrough;

} // namespace

// The theme is kept by reference, so it must outlive the grid.
TableGrid::TableGrid(const Theme& theme, QWidget* parent)
    : QWidget(parent)
    , m_theme(theme) {
    // Without tracking, move events come only while a button is down, and the cursor would not
    // change over a link.
    setMouseTracking(true);
    setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Fonts are made on first use and shared through an index. The key puts the header flag at 0x100,
// just above the eight style bits, so a header face and a body face of the same style never
// collide.
int TableGrid::fontIndex(bool header, quint8 style) {
    // Drops the link bit, among others: a plain link then finds the same entry as plain text
    // instead of adding an equal font.
    style &= faceStyles;
    const int key = (header ? 0x100 : 0) | style;
    if (const auto found = m_fontIndex.constFind(key); found != m_fontIndex.constEnd())
        return *found;
    // As the message text draws its spans: bold, italic, a monospaced face, struck out.
    QFont face = header ? Theme::ctFont(13, 650, 100) : m_theme.small;
    if (style & InlineSpan::strong)
        face.setWeight(QFont::Bold);
    if (style & InlineSpan::emphasis)
        face.setItalic(true);
    if (style & InlineSpan::code)
        face.setFamilies({Theme::codeFamily()});
    if (style & InlineSpan::strikethrough)
        face.setStrikeOut(true);
    // Fonts are only appended, so an index handed out earlier stays valid, also over later calls
    // of setRows.
    m_fonts.append(face);
    m_fontIndex.insert(key, int(m_fonts.size() - 1));
    return int(m_fonts.size() - 1);
}

// Works in two passes. The first measures each cell and collects the widest cell per column and
// the tallest face per row; the second turns these into positions, which need the final column
// widths.
void TableGrid::setRows(const QList<QStringList>& rows) {
    m_cells.clear();
    m_columnWidth.clear();
    // One set of metrics per face, made once: a metrics object shares its font's data.
    QList<QFontMetricsF> metrics;
    // Catches the metrics up with m_fonts until the index exists. It returns a copy, so growing
    // the list later cannot leave a caller with a dangling reference.
    const auto metricsOf = [&](int index) {
        while (metrics.size() <= index)
            metrics.append(QFontMetricsF(m_fonts[metrics.size()]));
        return metrics[index];
    };

    m_rowTop.clear();
    m_rowHeight.clear();
    m_rowAscent.clear();
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const bool header = r == 0;
        const int plain = fontIndex(header, 0);
        // Starting from the plain face gives a row height even when its cells are empty.
        qreal ascent = metricsOf(plain).ascent();
        qreal descent = metricsOf(plain).descent();
        QList<Cell> cells;
        cells.reserve(rows[r].size());
        for (qsizetype c = 0; c < rows[r].size(); ++c) {
            const InlineText inlineText = MDCache::inlineText(rows[r][c]);
            Cell cell;
            cell.text = inlineText.text;
            // Unstyled stretches between the spans are runs of the plain face.
            qsizetype at = 0;
            const auto addRun = [&](qsizetype start, qsizetype length, quint8 style,
                                    const QString& href) {
                // Spans that touch, or one that starts or ends the text, leave an empty stretch,
                // which needs no run.
                if (length <= 0)
                    return;
                Run run;
                run.start = start;
                run.length = length;
                run.font = fontIndex(header, style);
                run.href = href;
                const QFontMetricsF m = metricsOf(run.font);
                // The cell's width so far is where this run begins: runs of 20 and 15 start at 0
                // and 20, and the cell ends up 35 wide.
                run.x = cell.width;
                run.width = m.horizontalAdvance(cell.text.mid(start, length));
                // Ascent and descent grow separately, since the runs of a row share one baseline:
                // the tallest part above it and the deepest below it may come from different
                // faces.
                ascent = std::max(ascent, m.ascent());
                descent = std::max(descent, m.descent());
                cell.width += run.width;
                cell.runs.append(std::move(run));
            };
            // For a text of 8 characters with one span at 2 of length 4, the runs are 0 to 2
            // plain, 2 to 6 styled and, after the loop, 6 to 8 plain. This relies on the spans
            // being in order and not overlapping.
            for (const InlineSpan& span : inlineText.spans) {
                addRun(at, span.start - at, 0, QString());
                addRun(span.start, span.length, span.style,
                       (span.style & InlineSpan::link) ? span.href : QString());
                at = span.start + span.length;
            }
            addRun(at, cell.text.size() - at, 0, QString());
            // Rows may differ in length. Columns are visited from the left, so at most one entry
            // is missing here.
            if (m_columnWidth.size() <= c)
                m_columnWidth.append(0);
            m_columnWidth[c] = std::max(m_columnWidth[c], cell.width);
            cells.append(std::move(cell));
        }
        m_cells.append(std::move(cells));
        m_rowAscent.append(ascent);
        m_rowHeight.append(std::ceil(ascent + descent));
    }

    // Columns side by side, rows one under the other, the line between the header and the rest.
    m_columnX.clear();
    qreal x = marginX;
    for (qsizetype c = 0; c < m_columnWidth.size(); ++c) {
        // Whole widths put each column on a whole pixel: widths of 40.2 and 30 become 41 and 30,
        // the columns start at 2 and 57, and the grid is 89 wide.
        m_columnWidth[c] = std::ceil(m_columnWidth[c]);
        m_columnX.append(x);
        x += m_columnWidth[c] + (c + 1 < m_columnWidth.size() ? columnGap : 0);
    }
    qreal y = marginY;
    for (qsizetype r = 0; r < m_rowHeight.size(); ++r) {
        if (r > 0)
            y += rowGap;
        m_rowTop.append(y);
        y += m_rowHeight[r];
        // Leaves a gap on both sides of the one-pixel line. With rows 16 high, the header lies at
        // 6 to 22, the line at 27 and the next row at 33, as the loop adds rowGap again.
        if (r == 0) {
            m_lineTop = y + rowGap;
            y = m_lineTop + 1;
        }
    }
    m_size = QSize(int(std::ceil(x + marginX)), int(std::ceil(y + marginY)));
    setAccessibleName(plainText());
    updateGeometry();
    update();
}

QRectF TableGrid::cellRect(int row, int column) const {
    if (row < 0 || row >= m_cells.size() || column < 0 || column >= m_cells[row].size())
        return {};
    // As wide as the cell's own text, not as its column.
    return {m_columnX[column], m_rowTop[row], m_cells[row][column].width, m_rowHeight[row]};
}

// Bounds include the left and top edge but not the right and bottom one, so a point where two runs
// meet belongs to the second.
QString TableGrid::linkAt(const QPointF& point) const {
    for (qsizetype r = 0; r < m_cells.size(); ++r) {
        if (point.y() < m_rowTop[r] || point.y() >= m_rowTop[r] + m_rowHeight[r])
            continue;
        for (qsizetype c = 0; c < m_cells[r].size(); ++c) {
            const qreal left = m_columnX[c];
            if (point.x() < left || point.x() >= left + m_cells[r][c].width)
                continue;
            for (const Run& run : m_cells[r][c].runs) {
                if (point.x() >= left + run.x && point.x() < left + run.x + run.width)
                    return run.href;
            }
        }
        // Rows do not overlap, so no later row can hold the point.
        break;
    }
    return {};
}

QString TableGrid::plainText() const {
    QStringList lines;
    lines.reserve(m_cells.size());
    for (const QList<Cell>& row : m_cells) {
        QStringList cells;
        cells.reserve(row.size());
        for (const Cell& cell : row)
            cells.append(cell.text);
        lines.append(cells.join(u'\t'));
    }
    return lines.join(u'\n');
}

void TableGrid::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRectF exposed = event->rect();
    QColor body = m_theme.ink;
    body.setAlphaF(body.alphaF() * 0.92f);
    for (qsizetype r = 0; r < m_cells.size(); ++r) {
        const qreal top = m_rowTop[r];
        // Row tops only increase, so the rest lies below the exposed part too. This keeps painting
        // cheap for long tables.
        if (top > exposed.bottom())
            break;
        if (top + m_rowHeight[r] < exposed.top())
            continue;
        p.setPen(r == 0 ? m_theme.ink : body);
        const qreal baseline = top + m_rowAscent[r];
        for (qsizetype c = 0; c < m_cells[r].size(); ++c) {
            const Cell& cell = m_cells[r][c];
            const qreal left = m_columnX[c];
            if (left > exposed.right() || left + cell.width < exposed.left())
                continue;
            for (const Run& run : cell.runs) {
                p.setFont(font(run.font));
                p.drawText(QPointF(left + run.x, baseline),
                           cell.text.sliced(run.start, run.length));
            }
        }
    }
    if (!m_cells.isEmpty())
        p.fillRect(QRectF(marginX, m_lineTop, m_size.width() - 2 * marginX, 1), m_theme.edge);
}

bool TableGrid::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString href = linkAt(help->pos());
        if (href.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), plainToolTip(href), this);
        // Handled even without a link, so the event does not go on to a parent that has a tooltip
        // of its own.
        return true;
    }
    return QWidget::event(event);
}

void TableGrid::mouseMoveEvent(QMouseEvent* event) {
    setCursor(linkAt(event->position()).isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    QWidget::mouseMoveEvent(event);
}

void TableGrid::mousePressEvent(QMouseEvent* event) {
    // Another button clears the remembered link, so its release opens nothing.
    m_pressed = event->button() == Qt::LeftButton ? linkAt(event->position()) : QString();
    QWidget::mousePressEvent(event);
}

void TableGrid::mouseReleaseEvent(QMouseEvent* event) {
    // A link opens when pressed and released over it.
    const QString pressed = std::exchange(m_pressed, QString());
    // Compares targets, not runs: a link cut into several runs by its styles still opens when
    // press and release fall on different ones.
    if (event->button() == Qt::LeftButton && !pressed.isEmpty() &&
        linkAt(event->position()) == pressed)
        MarkdownText::openLink(pressed);
    QWidget::mouseReleaseEvent(event);
}

TableBlock::TableBlock(const QList<QStringList>& rows, const Theme& theme, QWidget* parent)
    : QWidget(parent)
    , m_rows(rows) {
    // Made without a parent; setWidget below hands it to the scroll area, which then owns it.
    m_grid = new TableGrid(theme);
    m_grid->setRows(rows);

    m_area = new QScrollArea(this);
    m_area->setFocusPolicy(Qt::NoFocus);
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setWidgetResizable(false);
    m_area->setWidget(m_grid);
    m_grid->setAutoFillBackground(false); // setWidget turns it on
    m_area->viewport()->setAutoFillBackground(false);
    // Ignoring the width hint keeps a wide table from widening the column.
    m_area->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    fit();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_area);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The area is as high as the grid, so there is nothing to scroll vertically.
void TableBlock::fit() {
    m_grid->resize(m_grid->sizeHint());
    m_area->setFixedHeight(m_grid->sizeHint().height());
}

bool TableBlock::setRows(const QList<QStringList>& rows) {
    // Equal rows skip the measuring and keep the reader's sideways position.
    if (rows == m_rows)
        return true;
    m_rows = rows;
    m_grid->setRows(rows);
    fit();
    // Another table starts at its left edge; the bar still holds the position though it is hidden.
    m_area->horizontalScrollBar()->setValue(0);
    return true;
}

} // namespace quorb::desk
