#pragma once

#include "MD.h"

#include <QHash>
#include <QWidget>

class QVBoxLayout;

namespace quorb {
class Theme;
}

namespace quorb::desk {

// One Markdown text as a column of blocks: headings, paragraphs, list items, quotes, rules,
// code blocks and tables. Heights are remembered per width, so a list of messages lays out again
// only the texts that changed.
class MarkdownView : public QWidget {
    Q_OBJECT

public:
    MarkdownView(const QString& text, const Theme& theme, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    // Rebuilds the blocks; an unchanged text keeps what it has.
    void setText(const QString& text);
    const QList<MD>& blocks() const { return m_blocks; }
    // The view of each block, in order.
    const QList<QWidget*>& blockViews() const { return m_views; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

private:
    void rebuild();
    QWidget* makeBlock(const MD& block);

    QString m_text;
    const Theme& m_theme;
    QVBoxLayout* m_column = nullptr;
    QList<MD> m_blocks;
    QList<QWidget*> m_views;
    mutable QHash<int, int> m_heights;
};

} // namespace quorb::desk
