#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorb::desk {

// One styled run of an inline text. Styles combine: a link may be strong, code may be struck.
struct InlineSpan {
    enum Style : quint8 {
        emphasis = 1,
        strong = 2,
        code = 4,
        strikethrough = 8,
        link = 16,
    };

    qsizetype start = 0; // UTF-16 offset in InlineText::text
    qsizetype length = 0;
    quint8 style = 0;
    QString href; // the link target, when `style` has `link`

    bool operator==(const InlineSpan&) const = default;
};

// The inline rendering of one block's text: the text without its inline markup, every space and
// line break of the source kept, block syntax left as literal text.
struct InlineText {
    QString text;
    QList<InlineSpan> spans; // in order, never overlapping; unstyled text has no span

    // The text as it stands, without styles.
    static InlineText plain(const QString& text);
    // Emphasis, strong emphasis, code spans, strikethrough and links, found by md4c. Nothing when
    // the parser fails.
    static std::optional<InlineText> parse(const QString& text);
    // `parse`, or the plain text when it fails.
    static InlineText render(const QString& text);
    // `render` of each text, all in one md4c run.
    static QList<InlineText> renderAll(const QStringList& texts);

    bool operator==(const InlineText&) const = default;
};

} // namespace quorb::desk
