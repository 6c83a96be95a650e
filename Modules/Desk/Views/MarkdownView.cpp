/*
 * Shows a Markdown text as a column of widgets, one for each block, and reuses widgets from one
 * text to the next. A new text runs through rebuild, which parses it, cuts it to what may be
 * drawn, and gives each block either an old view that fill can adapt or a new one from makeBlock.
 * The lists of blocks, views and whole-code functions share one index, so they are rebuilt
 * together. Blocks are filled in text order because they draw on one common allowance of styled
 * spans. Heights are remembered per width until the next rebuild.
 */
#include "MarkdownView.h"

#include "Accessibility.h"
#include "CodeBlock.h"
#include "MDCache.h"
#include "MDShown.h"
#include "MarkdownText.h"
#include "TableBlock.h"
#include "Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace quorb::desk {

namespace {

constexpr int blockSpacing = 7;
constexpr int lineSpacing = 2;
// Views of blocks a text no longer shows, kept hidden for the next text.
constexpr qsizetype maxSpareBlocks = 12;

qreal headingSize(int level) {
    if (level <= 1)
        return 17;
    if (level == 2)
        return 15.5;
    return 14.5;
}

// A filled rectangle: the quote's bar and the rule's line.
class Bar : public QWidget {
public:
    Bar(const QColor& color, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_color(color) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_color); }

private:
    QColor m_color;
};

MarkdownText::Style bodyStyle(const Theme& theme) {
    return {theme.body, theme.ink, theme.accentText, lineSpacing};
}

MarkdownText::Style headingStyle(const Theme& theme, int level) {
    return {Theme::ctFont(headingSize(level), 720, 100), theme.ink, theme.accentText, lineSpacing};
}

MarkdownText::Style quoteStyle(const Theme& theme) {
    return {theme.body, theme.inkSoft, theme.accentText, lineSpacing};
}

QWidget* rule(const Theme& theme) {
    // The box adds 4 pixels above and below the one-pixel line, so a rule is 9 pixels high.
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 4, 0, 4);
    auto* line = new Bar(theme.edge);
    Accessibility::setDecorative(line);
    line->setFixedHeight(1);
    line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(line);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return box;
}

} // namespace

MarkdownView::MarkdownView(const QString& text, const Theme& theme, QWidget* parent)
    : QWidget(parent)
    , m_theme(theme) {
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(blockSpacing);
    // Blocks keep their heights for the width at the top; a taller view leaves the room below.
    m_column->addStretch(1);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_text = text;
    rebuild();
}

void MarkdownView::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    rebuild();
}

void MarkdownView::rebuild() {
    // The remembered heights belong to the old blocks.
    m_heights.clear();
    // The old views, in order, then the spares: each new block takes the first of its kind.
    QList<Block> free = std::exchange(m_built, {});
    // Taking a view out of the layout does not delete it; it stays a child of this widget until it
    // is reused, hidden or deleted below.
    for (const Block& block : std::as_const(free))
        m_column->removeWidget(block.view);
    free += std::exchange(m_spare, {});
    m_views.clear();
    const QList<MD> parsed = MDCache::parse(m_text);
    MDShown shown = MDShown::of(parsed);
    m_blocks = std::move(shown.blocks);
    m_wholeCode.clear();
    for (qsizetype b = 0; b < m_blocks.size(); ++b) {
        const qsizetype from = shown.source[b];
        std::function<QString()> whole;
        if (m_blocks[b].kind == MD::Kind::code && from >= 0) {
            const MD& code = parsed[from];
            if (code.wholeFrom >= 0) {
                // The function holds its own copy of the text, which is cheap because QString
                // shares its data, so it stays valid after m_text changes. The slice is taken only
                // when the function is called.
                whole = [text = m_text, at = code.wholeFrom, size = code.wholeSize] {
                    return text.sliced(at, size);
                };
            } else if (code.text != m_blocks[b].text) {
                // The drawn code differs from the parsed code, so the parsed one is kept for
                // copying. When neither case applies, the function stays empty.
                whole = [text = code.text] { return text; };
            }
        }
        // Every block gets an entry, empty for anything but cut code, because fill looks it up by
        // block index.
        m_wholeCode.append(std::move(whole));
    }
    MDCache::prepareInlines(m_blocks);
    // The allowance starts afresh for each text, and the fills below use it up from the first
    // block on.
    m_spans = MDShown::maxSpans;
    for (qsizetype index = 0; index < m_blocks.size(); ++index) {
        const MD& md = m_blocks[index];
        Block block;
        for (qsizetype i = 0; i < free.size(); ++i) {
            // A view of the right kind can still refuse, as a table may refuse new rows; the
            // search then goes on to the next one.
            if (free[i].kind == md.kind && fill(free[i], index)) {
                block = free.takeAt(i);
                // A spare was hidden with an explicit hide(), and a layout does not show such a
                // widget again by itself. A view that is merely not shown yet is left to its
                // parent.
                if (block.view->isHidden() &&
                    block.view->testAttribute(Qt::WA_WState_ExplicitShowHide))
                    block.view->show();
                break;
            }
        }
        if (!block.view)
            block = makeBlock(index);
        m_built.append(block);
        m_views.append(block.view);
        // The last item is the stretch, so each view goes just before it: the first at 0, the
        // second at 1.
        m_column->insertWidget(m_column->count() - 1, block.view);
    }
    // What is left waits hidden for the next text, within a bound.
    for (const Block& block : std::as_const(free)) {
        // m_spare was emptied above, so the bound counts only this round: of 15 views left over,
        // 12 are kept and 3 deleted. Views of the previous text come first and older spares are
        // dropped before them.
        if (m_spare.size() < maxSpareBlocks) {
            block.view->hide();
            m_spare.append(block);
        } else {
            delete block.view;
        }
    }
    updateGeometry();
}

// Builds the widgets for a block's kind. Kinds with inline text are made empty and filled at the
// end by the same fill that adapts a reused view, so the text is set and its spans are counted
// once. Code, tables and rules return early.
MarkdownView::Block MarkdownView::makeBlock(qsizetype index) {
    const MD& md = m_blocks[index];
    ++m_made;
    Block block;
    block.kind = md.kind;
    switch (md.kind) {
    case MD::Kind::heading: {
        block.view = new QWidget;
        auto* layout = new QVBoxLayout(block.view);
        layout->setContentsMargins(0, 4, 0, 0);
        block.text = new MarkdownText({}, headingStyle(m_theme, md.level));
        layout->addWidget(block.text);
        break;
    }
    case MD::Kind::paragraph:
        block.text = new MarkdownText({}, bodyStyle(m_theme));
        block.view = block.text;
        break;
    case MD::Kind::item: {
        block.view = new QWidget;
        block.row = new QHBoxLayout(block.view);
        block.row->setSpacing(6);
        block.marker = new QLabel;
        block.marker->setTextFormat(Qt::PlainText);
        block.marker->setFont(m_theme.body);
        QPalette pal = block.marker->palette();
        pal.setColor(QPalette::WindowText, m_theme.inkSoft);
        block.marker->setPalette(pal);
        block.marker->setMinimumWidth(12);
        block.marker->setAlignment(Qt::AlignRight | Qt::AlignTop);
        block.marker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        block.row->addWidget(block.marker, 0, Qt::AlignTop);
        block.text = new MarkdownText({}, bodyStyle(m_theme));
        block.row->addWidget(block.text, 1);
        break;
    }
    case MD::Kind::quote: {
        block.view = new QWidget;
        auto* layout = new QHBoxLayout(block.view);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        QColor barColor = m_theme.inkSoft;
        barColor.setAlphaF(barColor.alphaF() * 0.5f);
        auto* bar = new Bar(barColor);
        bar->setFixedWidth(2);
        // The bar asks for no height of its own: the text sets the row's height and the bar
        // stretches to it.
        bar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
        layout->addWidget(bar);
        block.text = new MarkdownText({}, quoteStyle(m_theme));
        layout->addWidget(block.text, 1);
        break;
    }
    case MD::Kind::code:
        // Made empty, then filled: only the drawn part is highlighted and laid out.
        block.view = new CodeBlock(QString(), md.language, m_theme);
        fill(block, index);
        return block;
    case MD::Kind::table:
        // The rows go in through the constructor, so no fill follows.
        block.view = new TableBlock(md.rows, m_theme);
        return block;
    case MD::Kind::rule:
        block.view = rule(m_theme);
        return block;
    }
    // rebuild puts the view into the layout without checking it, so a kind the switch does not
    // know still gets an empty widget.
    if (!block.view)
        block.view = new QWidget;
    fill(block, index);
    return block;
}

// The view must be of the block's kind, since the casts and the parts used below depend on it;
// rebuild compares the kinds first.
bool MarkdownView::fill(const Block& block, qsizetype index) {
    const MD& md = m_blocks[index];
    switch (md.kind) {
    case MD::Kind::heading:
        block.text->setContent(inlineText(md.text), headingStyle(m_theme, md.level));
        return true;
    case MD::Kind::paragraph:
        block.text->setContent(inlineText(md.text), bodyStyle(m_theme));
        return true;
    case MD::Kind::item:
        // Each nesting level indents by 16 pixels, so depth 2 starts at 32. Set on every fill, as
        // a reused row may come from another depth.
        block.row->setContentsMargins(md.depth * 16, 0, 0, 0);
        block.marker->setText(md.marker);
        block.text->setContent(inlineText(md.text), bodyStyle(m_theme));
        return true;
    case MD::Kind::quote:
        block.text->setContent(inlineText(md.text), quoteStyle(m_theme));
        return true;
    case MD::Kind::code:
        // Needs the entry in m_wholeCode, which rebuild therefore completes before it fills any
        // block.
        static_cast<CodeBlock*>(block.view)->setCode(md.text, md.language, m_wholeCode[index]);
        return true;
    case MD::Kind::table:
        return static_cast<TableBlock*>(block.view)->setRows(md.rows);
    case MD::Kind::rule:
        return true;
    }
    return false;
}

InlineText MarkdownView::inlineText(const QString& text) {
    return MDShown::withinSpans(MDCache::inlineText(text), &m_spans);
}

int MarkdownView::heightForWidth(int width) const {
    const auto found = m_heights.constFind(width);
    if (found != m_heights.constEnd())
        return *found;
    int height = m_blocks.isEmpty() ? 0 : m_column->heightForWidth(width);
    // A layout answers -1 when nothing in it depends on the width, as with a text that is only a
    // rule; its hinted height then applies.
    if (height < 0)
        height = m_column->sizeHint().height();
    m_heights.insert(width, height);
    return height;
}

QSize MarkdownView::sizeHint() const {
    // The hint of a wrapping text covers one line only, so the height is worked out for the hinted
    // width instead of taken from the column.
    const QSize hint = m_column->sizeHint();
    return {hint.width(), heightForWidth(hint.width())};
}

} // namespace quorb::desk
