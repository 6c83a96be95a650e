#include "MarkdownView.h"

#include "CodeBlock.h"
#include "MDCache.h"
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

QWidget* rule(const Theme& theme) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 4, 0, 4);
    auto* line = new Bar(theme.edge);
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
    m_column->setAlignment(Qt::AlignTop);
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
    m_heights.clear();
    for (QWidget* view : std::as_const(m_views))
        delete view;
    m_views.clear();
    m_blocks = MDCache::parse(m_text);
    MDCache::prepareInlines(m_blocks);
    for (const MD& block : std::as_const(m_blocks)) {
        QWidget* view = makeBlock(block);
        m_views.append(view);
        m_column->addWidget(view);
    }
    updateGeometry();
}

QWidget* MarkdownView::makeBlock(const MD& block) {
    const MarkdownText::Style body{m_theme.body, m_theme.ink, m_theme.accentText, lineSpacing};
    switch (block.kind) {
    case MD::Kind::heading: {
        auto* box = new QWidget;
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 4, 0, 0);
        const MarkdownText::Style style{Theme::ctFont(headingSize(block.level), 720, 100),
                                        m_theme.ink, m_theme.accentText, lineSpacing};
        layout->addWidget(new MarkdownText(MDCache::inlineText(block.text), style));
        return box;
    }
    case MD::Kind::paragraph:
        return new MarkdownText(MDCache::inlineText(block.text), body);
    case MD::Kind::item: {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(block.depth * 16, 0, 0, 0);
        layout->setSpacing(6);
        auto* marker = new QLabel(block.marker);
        marker->setTextFormat(Qt::PlainText);
        marker->setFont(m_theme.body);
        QPalette pal = marker->palette();
        pal.setColor(QPalette::WindowText, m_theme.inkSoft);
        marker->setPalette(pal);
        marker->setMinimumWidth(12);
        marker->setAlignment(Qt::AlignRight | Qt::AlignTop);
        marker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        layout->addWidget(marker, 0, Qt::AlignTop);
        layout->addWidget(new MarkdownText(MDCache::inlineText(block.text), body), 1);
        return row;
    }
    case MD::Kind::quote: {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        QColor barColor = m_theme.inkSoft;
        barColor.setAlphaF(barColor.alphaF() * 0.5f);
        auto* bar = new Bar(barColor);
        bar->setFixedWidth(2);
        bar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
        layout->addWidget(bar);
        const MarkdownText::Style soft{m_theme.body, m_theme.inkSoft, m_theme.accentText,
                                       lineSpacing};
        layout->addWidget(new MarkdownText(MDCache::inlineText(block.text), soft), 1);
        return row;
    }
    case MD::Kind::code:
        return new CodeBlock(block.text, block.language, m_theme);
    case MD::Kind::table:
        return new TableBlock(block.rows, m_theme);
    case MD::Kind::rule:
        return rule(m_theme);
    }
    return new QWidget;
}

int MarkdownView::heightForWidth(int width) const {
    const auto found = m_heights.constFind(width);
    if (found != m_heights.constEnd())
        return *found;
    int height = m_blocks.isEmpty() ? 0 : m_column->heightForWidth(width);
    if (height < 0)
        height = m_column->sizeHint().height();
    m_heights.insert(width, height);
    return height;
}

QSize MarkdownView::sizeHint() const {
    const QSize hint = m_column->sizeHint();
    return {hint.width(), heightForWidth(hint.width())};
}

} // namespace quorb::desk
