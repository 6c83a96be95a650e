#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class QGridLayout;

namespace quorb {
class Theme;
}

namespace quorb::desk {

// A Markdown table: a grid of inline cells under a header row and its line, scrolling sideways
// when wider than the column instead of wrapping or widening it.
class TableBlock : public QWidget {
    Q_OBJECT

public:
    TableBlock(const QList<QStringList>& rows, const Theme& theme, QWidget* parent = nullptr);

    QGridLayout* grid() const { return m_grid; }
    QWidget* content() const { return m_content; }

private:
    QWidget* m_content = nullptr;
    QGridLayout* m_grid = nullptr;
};

} // namespace quorb::desk
