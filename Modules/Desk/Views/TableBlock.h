#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class QGridLayout;
class QScrollArea;

namespace quorb {
class Theme;
}

namespace quorb::desk {

class MarkdownText;

// A Markdown table: a grid of inline cells under a header row and its line, scrolling sideways
// when wider than the column instead of wrapping or widening it.
class TableBlock : public QWidget {
    Q_OBJECT

public:
    TableBlock(const QList<QStringList>& rows, const Theme& theme, QWidget* parent = nullptr);

    // Shows other rows of the same shape (as many rows, each with as many cells); false, and
    // nothing changed, when the shape differs.
    bool setRows(const QList<QStringList>& rows);

    QGridLayout* grid() const { return m_grid; }
    QWidget* content() const { return m_content; }

private:
    void fit();

    const Theme& m_theme;
    QList<QStringList> m_rows;
    QList<QList<MarkdownText*>> m_cells;
    QWidget* m_content = nullptr;
    QGridLayout* m_grid = nullptr;
    QScrollArea* m_area = nullptr;
};

} // namespace quorb::desk
