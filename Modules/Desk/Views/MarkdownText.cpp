/*
 * Turns text with styled spans into escaped HTML for a label and keeps the link targets outside
 * that HTML. setContent builds the HTML and the list of targets together, and an anchor in the
 * HTML is only a position in that list. When the label reports a hovered or activated link, target
 * looks the position up again, and the result becomes a tooltip or goes on to the desktop if the
 * link policy accepts it. The HTML is built in one pass from left to right, so spans must come in
 * text order and must not overlap.
 */
#include "MarkdownText.h"

#include "LinkPolicy.h"
#include "Theme.h"

#include <QDesktopServices>
#include <QRegularExpression>
#include <QUrl>

namespace quorb::desk {

namespace {

QString cssColor(const QColor& c) {
    // The alpha is written as a whole percentage: 0.5 becomes 50%.
    return QStringLiteral("rgba(%1,%2,%3,%4%)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(qRound(c.alphaF() * 100));
}

// Escaped text with its spaces and line breaks kept.
QString escaped(QStringView text) {
    QString out = text.toString().toHtmlEscaped();
    // Line breaks are replaced after the escaping, which would otherwise turn the inserted tags
    // into visible text.
    out.replace(u'\n', QStringLiteral("<br>"));
    return out;
}

// Inline code: the theme's code face, named by its family (a generic name such as "monospace"
// resolves to another face in rich text, on some machines a proportional one), at the size of
// the text around it.
QString codeOpen(const QFont& around) {
    // Worked out once and kept. The characters removed are those that could end the quoted family
    // name, the declaration or the attribute around it.
    static const QString family = [] {
        QString name = Theme::codeFamily();
        return name.remove(QRegularExpression(QStringLiteral("['\"\\\\;<>&]")));
    }();
    // A font sized in points reports a pixel size of -1, so its size is written in points instead.
    const QString size = around.pixelSize() > 0 ? QStringLiteral("%1px").arg(around.pixelSize())
                                                : QStringLiteral("%1pt").arg(around.pointSizeF());
    return QStringLiteral("<span style=\"font-family:'%1'; font-size:%2\">").arg(family, size);
}

} // namespace

MarkdownText::MarkdownText(const InlineText& text, const Style& style, QWidget* parent)
    : SelectableText(parent) {
    setWordWrap(true);
    setContent(text, style);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                            Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // A click gives it the keys for selecting; Tab passes it by, as it does every message's text.
    setFocusPolicy(Qt::ClickFocus);
    // A clicked link arrives as linkActivated and passes the check in openLink; the label must not
    // open it itself.
    setOpenExternalLinks(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(this, &QLabel::linkHovered, this, &MarkdownText::hover);
    connect(this, &QLabel::linkActivated, this, &MarkdownText::activate);
}

void MarkdownText::setContent(const InlineText& text, const Style& style) {
    // A font or palette change reaches the label's children and its layout: only when it
    // differs.
    if (!m_styled || !(style.font == m_font)) {
        setFont(style.font);
        m_font = style.font;
    }
    if (!m_styled || style.color != m_color) {
        // Starts from the current palette so that only the two text roles change.
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, style.color);
        pal.setColor(QPalette::Text, style.color);
        setPalette(pal);
        m_color = style.color;
    }
    m_styled = true;
    QStringList links;
    setRichText(html(text, style, &links));
    // Replaced even when the HTML stayed the same: it holds only positions, so two texts that
    // differ in nothing but a target give equal HTML.
    m_links = std::move(links);
    // A tooltip still set here names a link of the previous text.
    if (!toolTip().isEmpty())
        setToolTip(QString());
}

QString MarkdownText::html(const InlineText& text, const Style& style, QStringList* links) {
    QString out = QStringLiteral("<div style=\"white-space:pre-wrap;");
    if (style.lineSpacing > 0)
        out += QStringLiteral(" line-height:%1px;")
                   .arg(QFontMetrics(style.font).lineSpacing() + style.lineSpacing);
    out += QStringLiteral("\">");
    qsizetype at = 0;
    // For "a bold c" with a strong span at 2 of length 4, the passes write "a ", then "bold" in
    // its tags, and the rest after the loop is " c". A span starting before `at` would ask for a
    // slice of negative length.
    for (const InlineSpan& span : text.spans) {
        out += escaped(QStringView(text.text).sliced(at, span.start - at));
        const QStringView part = QStringView(text.text).sliced(span.start, span.length);
        QString open;
        QString close;
        if (span.style & InlineSpan::link) {
            const qsizetype index = links->size();
            links->append(span.href);
            const QColor color = style.link.isValid() ? style.link : style.color;
            open += QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none\">")
                        .arg(index)
                        .arg(cssColor(color));
            // Closing tags are prepended so they nest in reverse: strong with emphasis opens b, i
            // and closes i, b.
            close.prepend(QStringLiteral("</a>"));
        }
        if (span.style & InlineSpan::strong) {
            open += QStringLiteral("<b>");
            close.prepend(QStringLiteral("</b>"));
        }
        if (span.style & InlineSpan::emphasis) {
            open += QStringLiteral("<i>");
            close.prepend(QStringLiteral("</i>"));
        }
        if (span.style & InlineSpan::strikethrough) {
            open += QStringLiteral("<s>");
            close.prepend(QStringLiteral("</s>"));
        }
        if (span.style & InlineSpan::code) {
            open += codeOpen(style.font);
            close.prepend(QStringLiteral("</span>"));
        }
        out += open + escaped(part) + close;
        at = span.start + span.length;
    }
    out += escaped(QStringView(text.text).sliced(at));
    out += QStringLiteral("</div>");
    return out;
}

QString MarkdownText::target(const QString& anchor) const {
    // An anchor that is no number or lies outside the list gives an empty target. The label also
    // reports an empty anchor when the pointer leaves a link, and hover then clears the tooltip.
    bool ok = false;
    const int index = anchor.toInt(&ok);
    if (!ok || index < 0 || index >= m_links.size())
        return {};
    return m_links[index];
}

void MarkdownText::hover(const QString& anchor) {
    const QString href = target(anchor);
    // Marked as rich text so the escaped target reads exactly as written.
    setToolTip(href.isEmpty() ? QString()
                              : QStringLiteral("<qt>%1</qt>").arg(href.toHtmlEscaped()));
}

void MarkdownText::activate(const QString& anchor) {
    openLink(target(anchor));
}

bool MarkdownText::openLink(const QString& href) {
    if (!isOpenableLink(href))
        return false;
    return QDesktopServices::openUrl(QUrl(href, QUrl::TolerantMode));
}

} // namespace quorb::desk
