#pragma once

#include "InlineText.h"
#include "MD.h"

#include <QHash>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace quorb {
class Theme;
}

namespace quorb::desk {

class MarkdownText;

// One Markdown text as a column of blocks: headings, paragraphs, list items, quotes, rules,
// code blocks and tables. Heights are remembered per width, so a list of messages lays out again
// only the texts that changed. What one text can cost is bounded: past the bounds of `MDShown`
// it shows its beginning and "…".
class MarkdownView : public QWidget {
    Q_OBJECT

public:
    MarkdownView(const QString& text, const Theme& theme, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    // Shows another text; an unchanged text keeps what it has. Views of the old blocks show
    // new blocks of the same kind (a recycled row keeps its widgets), the others are made.
    void setText(const QString& text);
    const QList<MD>& blocks() const { return m_blocks; }
    // The view of each block, in order.
    const QList<QWidget*>& blockViews() const { return m_views; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // For tests: block views made so far.
    int madeBlocks() const { return m_made; }

private:
    // A block's view and the parts a new block of its kind changes.
    struct Block {
        MD::Kind kind = MD::Kind::paragraph;
        QWidget* view = nullptr;
        MarkdownText* text = nullptr;
        QLabel* marker = nullptr;
        QHBoxLayout* row = nullptr;
    };

    void rebuild();
    Block makeBlock(qsizetype index);
    // Shows block `index` in a view of its kind; false when the view cannot.
    bool fill(const Block& view, qsizetype index);
    // The inline rendering of a block's text, within the spans the text may still draw.
    InlineText inlineText(const QString& text);

    QString m_text;
    const Theme& m_theme;
    QVBoxLayout* m_column = nullptr;
    // What is drawn: a long text shows its beginning (MDShown).
    QList<MD> m_blocks;
    // For each drawn code block that shows only part of its code, all of it for Copy, taken
    // from the text when asked.
    QList<std::function<QString()>> m_wholeCode;
    // Styled spans the blocks still to be filled may draw (MDShown).
    qsizetype m_spans = 0;
    QList<Block> m_built;
    QList<Block> m_spare; // hidden, for the next text
    QList<QWidget*> m_views;
    mutable QHash<int, int> m_heights;
    int m_made = 0;
};

} // namespace quorb::desk
