#pragma once

#include "InlineText.h"
#include "SelectableText.h"

#include <QColor>
#include <QFont>

namespace quorb::desk {

// One block of message text: inline Markdown drawn as selectable rich text. Every character of
// the source is escaped, so the text can never turn into markup of its own; links open only when
// they are web or mail links, and show their target as a tooltip.
class MarkdownText : public SelectableText {
    Q_OBJECT

public:
    struct Style {
        QFont font;
        QColor color;
        QColor link; // invalid: links keep the text colour
        int lineSpacing = 0;
    };

    MarkdownText(const InlineText& text, const Style& style, QWidget* parent = nullptr);

    // Shows other text, or the same in another style (a recycled block).
    void setContent(const InlineText& text, const Style& style);

    // The link targets, in the order of the text.
    const QStringList& links() const { return m_links; }
    // Opens the link when its scheme is http, https or mailto; anything else does nothing.
    static bool openLink(const QString& href);

    // The escaped rich text for `text` in `style`; `links` receives the link targets, whose
    // anchors are their positions in it.
    static QString html(const InlineText& text, const Style& style, QStringList* links);

private:
    void hover(const QString& anchor);
    void activate(const QString& anchor);
    QString target(const QString& anchor) const;

    QStringList m_links;
    QFont m_font;
    QColor m_color;
    bool m_styled = false;
};

} // namespace quorb::desk
