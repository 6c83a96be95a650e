#include "TableBlock.h"

#include "Accessibility.h"
#include "MDCache.h"
#include "MarkdownText.h"
#include "Theme.h"

#include <QGridLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quorb::desk {

namespace {

MarkdownText::Style headerStyle(const Theme& theme) {
    return {Theme::ctFont(13, 650, 100), theme.ink, {}, 0};
}

MarkdownText::Style bodyStyle(const Theme& theme) {
    QColor color = theme.ink;
    color.setAlphaF(color.alphaF() * 0.92f);
    return {theme.small, color, {}, 0};
}

} // namespace

TableBlock::TableBlock(const QList<QStringList>& rows, const Theme& theme, QWidget* parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_rows(rows) {
    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    m_grid = new QGridLayout(m_content);
    m_grid->setContentsMargins(2, 6, 2, 6);
    m_grid->setHorizontalSpacing(14);
    m_grid->setVerticalSpacing(5);
    m_grid->setSizeConstraint(QLayout::SetFixedSize);

    qsizetype columns = 1;
    for (const QStringList& row : rows)
        columns = std::max(columns, row.size());

    const MarkdownText::Style header = headerStyle(theme);
    const MarkdownText::Style body = bodyStyle(theme);

    int gridRow = 0;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        QList<MarkdownText*> cells;
        for (qsizetype c = 0; c < rows[r].size(); ++c) {
            auto* cell = new MarkdownText(MDCache::inlineText(rows[r][c]), r == 0 ? header : body);
            cell->setWordWrap(false);
            m_grid->addWidget(cell, gridRow, int(c), Qt::AlignLeft | Qt::AlignTop);
            cells.append(cell);
        }
        m_cells.append(cells);
        ++gridRow;
        if (r == 0) {
            auto* line = new QWidget;
            Accessibility::setDecorative(line);
            line->setFixedHeight(1);
            line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            line->setAutoFillBackground(true);
            QPalette pal = line->palette();
            pal.setColor(QPalette::Window, theme.edge);
            line->setPalette(pal);
            m_grid->addWidget(line, gridRow++, 0, 1, int(columns));
        }
    }

    m_area = new QScrollArea(this);
    m_area->setFocusPolicy(Qt::NoFocus);
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setWidgetResizable(false);
    m_area->setWidget(m_content);
    m_content->setAutoFillBackground(false); // setWidget turns it on
    m_area->viewport()->setAutoFillBackground(false);
    m_area->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    fit();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_area);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TableBlock::fit() {
    m_content->adjustSize();
    m_area->setFixedHeight(m_content->sizeHint().height());
}

bool TableBlock::setRows(const QList<QStringList>& rows) {
    if (rows.size() != m_rows.size())
        return false;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        if (rows[r].size() != m_rows[r].size())
            return false;
    }
    if (rows == m_rows)
        return true;
    const MarkdownText::Style header = headerStyle(m_theme);
    const MarkdownText::Style body = bodyStyle(m_theme);
    for (qsizetype r = 0; r < rows.size(); ++r) {
        for (qsizetype c = 0; c < rows[r].size(); ++c)
            m_cells[r][c]->setContent(MDCache::inlineText(rows[r][c]), r == 0 ? header : body);
    }
    m_rows = rows;
    fit();
    m_area->horizontalScrollBar()->setValue(0);
    return true;
}

} // namespace quorb::desk
