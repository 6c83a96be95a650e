#include "TableBlock.h"

#include "MDCache.h"
#include "MarkdownText.h"
#include "Theme.h"

#include <QGridLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorb::desk {

TableBlock::TableBlock(const QList<QStringList>& rows, const Theme& theme, QWidget* parent)
    : QWidget(parent) {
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

    const MarkdownText::Style header{Theme::ctFont(13, 650, 100), theme.ink, {}, 0};
    QColor bodyColor = theme.ink;
    bodyColor.setAlphaF(bodyColor.alphaF() * 0.92f);
    const MarkdownText::Style body{theme.small, bodyColor, {}, 0};

    int gridRow = 0;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        for (qsizetype c = 0; c < rows[r].size(); ++c) {
            auto* cell = new MarkdownText(MDCache::inlineText(rows[r][c]), r == 0 ? header : body);
            cell->setWordWrap(false);
            m_grid->addWidget(cell, gridRow, int(c), Qt::AlignLeft | Qt::AlignTop);
        }
        ++gridRow;
        if (r == 0) {
            auto* line = new QWidget;
            line->setFixedHeight(1);
            line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            line->setAutoFillBackground(true);
            QPalette pal = line->palette();
            pal.setColor(QPalette::Window, theme.edge);
            line->setPalette(pal);
            m_grid->addWidget(line, gridRow++, 0, 1, int(columns));
        }
    }

    auto* area = new QScrollArea(this);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(false);
    area->setWidget(m_content);
    m_content->setAutoFillBackground(false); // setWidget turns it on
    area->viewport()->setAutoFillBackground(false);
    area->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_content->adjustSize();
    area->setFixedHeight(m_content->sizeHint().height());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(area);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

} // namespace quorb::desk
