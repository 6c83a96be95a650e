#pragma once

#include "InlineText.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QWidget>

class QScrollArea;

namespace quorb {
class Theme;
}

namespace quorb::desk {

// The cells of a Markdown table, measured and painted by one widget (a widget per cell costs
// far too much for a table of thousands): a grid of inline texts under a header row and its
// line. Links in cells open as links do in message text and show their target as a tooltip.
class TableGrid : public QWidget {
public:
    static constexpr int columnGap = 14;
    static constexpr int rowGap = 5;
    static constexpr int marginX = 2;
    static constexpr int marginY = 6;

    TableGrid(const Theme& theme, QWidget* parent = nullptr);

    void setRows(const QList<QStringList>& rows);

    QSize sizeHint() const override { return m_size; }
    QSize minimumSizeHint() const override { return m_size; }

    // Where a cell lies (empty when the row has no such cell), the header line's top and the
    // link target under a point (empty when none).
    QRectF cellRect(int row, int column) const;
    qreal lineTop() const { return m_lineTop; }
    QString linkAt(const QPointF& point) const;
    // The table as plain text: cells between tabs, rows between line feeds.
    QString plainText() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Run {
        qsizetype start = 0;
        qsizetype length = 0;
        int font = 0;
        qreal x = 0; // from the cell's left edge
        qreal width = 0;
        QString href;
    };
    struct Cell {
        QString text;
        QList<Run> runs;
        qreal width = 0;
    };

    // The font of a run: the row's face with a span's style.
    int fontIndex(bool header, quint8 style);
    const QFont& font(int index) const { return m_fonts[index]; }

    const Theme& m_theme;
    QList<QList<Cell>> m_cells;
    QList<qreal> m_columnX;
    QList<qreal> m_columnWidth;
    QList<qreal> m_rowTop;
    QList<qreal> m_rowHeight;
    QList<qreal> m_rowAscent;
    qreal m_lineTop = 0;
    QSize m_size;
    QList<QFont> m_fonts;
    QHash<int, int> m_fontIndex;
    QString m_pressed;
};

// A Markdown table: its grid scrolls sideways when wider than the column instead of wrapping
// or widening it.
class TableBlock : public QWidget {
    Q_OBJECT

public:
    TableBlock(const QList<QStringList>& rows, const Theme& theme, QWidget* parent = nullptr);

    // Shows other rows; a recycled block takes any table.
    bool setRows(const QList<QStringList>& rows);

    TableGrid* content() const { return m_grid; }

private:
    void fit();

    QList<QStringList> m_rows;
    TableGrid* m_grid = nullptr;
    QScrollArea* m_area = nullptr;
};

} // namespace quorb::desk
