/*
 * Shows one block of code as rich text in a sideways-scrolling area, under a header with the
 * language and a Copy button. The constructor builds the widgets and ends in setCode, which is
 * also the way to give an existing block new code. There the code is highlighted through MDCache,
 * turned into HTML by html() and measured, since the area takes its height from the label. The
 * theme is held by reference and read again on later calls, so it has to outlive the block.
 */
#include "CodeBlock.h"

#include "DeskFonts.h"
#include "FocusRing.h"
#include "MDCache.h"
#include "SelectableText.h"
#include "Theme.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace quorb::desk {

namespace {

QFont mono(qreal pixels) {
    return deskMono(pixels);
}

// The opacity multiplies the colour's own alpha, and the result is written as a whole percentage.
// Red 10, green 20, blue 30 with alpha 0.5 and opacity 0.68 gives "rgba(10,20,30,34%)".
QString css(const QColor& c, qreal opacity = 1) {
    return QStringLiteral("rgba(%1,%2,%3,%4%)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(qRound(c.alphaF() * opacity * 100));
}

} // namespace

// Writes one styled span per run inside a pre element, which keeps spaces and line breaks. Only
// text covered by a run is written, so a gap between runs would drop characters from the display.
QString CodeBlock::html(const HighlightedCode& code, const Theme& theme) {
    QString out = QStringLiteral("<pre style=\"margin:0\">");
    for (const CodeRun& run : code.runs) {
        QString style;
        switch (run.style) {
        case CodeStyle::plain:
            style = QStringLiteral("color:") + css(theme.ink);
            break;
        case CodeStyle::keyword:
            style = QStringLiteral("color:") + css(theme.ink) + QStringLiteral("; font-weight:600");
            break;
        case CodeStyle::string:
            style = QStringLiteral("color:") + css(theme.ink, 0.68);
            break;
        case CodeStyle::comment:
            style = QStringLiteral("color:") + css(theme.inkSoft) +
                    QStringLiteral("; font-style:italic");
            break;
        case CodeStyle::diffAdded:
            style = QStringLiteral("color:") + css(theme.ink) +
                    QStringLiteral("; background-color:") + css(theme.ink, 0.08);
            break;
        case CodeStyle::diffRemoved:
            style = QStringLiteral("color:") + css(theme.accentText);
            break;
        case CodeStyle::diffContext:
            style = QStringLiteral("color:") + css(theme.inkSoft);
            break;
        }
        // The run is cut before it is escaped because its offsets count raw characters; "<"
        // becomes four characters once escaped. Both values go into a single arg call, so a "%1"
        // or "%2" inside the shown code is not taken for a placeholder.
        out += QStringLiteral("<span style=\"%1\">%2</span>")
                   .arg(style, code.text.mid(run.start, run.length).toHtmlEscaped());
    }
    out += QStringLiteral("</pre>");
    return out;
}

CodeBlock::CodeBlock(const QString& code, const QString& lang, const Theme& theme, QWidget* parent)
    : QWidget(parent)
    , m_theme(theme) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(10, 6, 10, 0);
    m_lang = new QLabel(this);
    m_lang->setTextFormat(Qt::PlainText);
    m_lang->setFont(mono(11));
    QPalette soft = m_lang->palette();
    soft.setColor(QPalette::WindowText, theme.inkSoft);
    soft.setColor(QPalette::ButtonText, theme.inkSoft);
    m_lang->setPalette(soft);
    header->addWidget(m_lang);
    header->addStretch(1);
    m_copy = new QPushButton(QStringLiteral("Copy"), this);
    m_copy->setFlat(true);
    m_copy->setFont(mono(11));
    m_copy->setToolTip(QStringLiteral("Copy the code"));
    m_copy->setCursor(Qt::PointingHandCursor);
    FocusRing::attach(m_copy, 4);
    setCopied(false);
    connect(m_copy, &QPushButton::clicked, this, &CodeBlock::copy);
    header->addWidget(m_copy);
    column->addLayout(header);

    // Made without a parent: setWidget below hands it to the scroll area, which then owns it.
    m_text = new SelectableText;
    m_text->setFont(mono(12.5));
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setFocusPolicy(Qt::ClickFocus);
    m_text->setContentsMargins(10, 4, 10, 8);
    m_text->setAutoFillBackground(false);

    m_area = new QScrollArea(this);
    m_area->setFocusPolicy(Qt::NoFocus);
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The label keeps its own size instead of being squeezed to the viewport, so setCode has to
    // resize it after each change of text.
    m_area->setWidgetResizable(false);
    m_area->setWidget(m_text);
    m_text->setAutoFillBackground(false); // setWidget turns it on
    m_area->viewport()->setAutoFillBackground(false);
    m_area->setMinimumWidth(0);
    // The ignored width keeps a long code line from widening the block and the layout around it.
    m_area->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    column->addWidget(m_area);

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCode(code, lang);
}

// The Copy state, names and m_whole are updated before the early return, because the same drawn
// part may now belong to a different whole text.
void CodeBlock::setCode(const QString& code, const QString& lang, std::function<QString()> whole) {
    if (m_copied)
        setCopied(false);
    m_lang->setText(lang.isEmpty() ? QStringLiteral("code") : lang);
    // A reply may hold several blocks: each Copy says which code it takes.
    m_copy->setAccessibleName(lang.isEmpty()
                                  ? QStringLiteral("Copy the code")
                                  : QStringLiteral("Copy the ") + lang + QStringLiteral(" code"));
    m_whole = std::move(whole);
    // The test for an empty label lets the first call through: with empty code and language both
    // comparisons already hold, yet the area still needs its height.
    if (code == m_shown && lang == m_language && !m_text->text().isEmpty())
        return;
    m_shown = code;
    m_language = lang;
    m_text->setRichText(html(MDCache::highlighted(code, lang), m_theme));
    m_text->adjustSize();
    m_area->setFixedHeight(m_text->sizeHint().height());
    // The hidden scroll bar still holds the position, so a reused block would otherwise open
    // scrolled to where the last code was left.
    m_area->horizontalScrollBar()->setValue(0);
}

QLabel* CodeBlock::codeLabel() const {
    return m_text;
}

// The ground is black at alpha 71, from 255 * 0.28 = 71.4 rounded.
void CodeBlock::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(path, QColor(0, 0, 0, qRound(255 * 0.28)));
}

// The reset timer has the block as its context object, so a block deleted before the time is up
// gets no late call.
void CodeBlock::copy() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(code());
    setCopied(true);
    // Each press resets on its own clock, so the first press's reset also ends a second press.
    QTimer::singleShot(m_copiedMs, this, [this] { setCopied(false); });
}

// Keeps the flag, the button's words and its colour in step; the constructor calls it once to give
// the button its first style.
void CodeBlock::setCopied(bool copied) {
    m_copied = copied;
    m_copy->setText(copied ? QStringLiteral("Copied") : QStringLiteral("Copy"));
    m_copy->setStyleSheet(
        QStringLiteral(
            "QPushButton { border: none; background: transparent; padding: 0; color: %1; }")
            .arg(css(copied ? m_theme.ink : m_theme.inkSoft)));
}

} // namespace quorb::desk
