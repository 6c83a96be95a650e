#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace quorb::desk {

// One display block of a Markdown reply. Blocks never nest: quotes and list items hold inline
// text only.
struct MD {
    enum class Kind { heading, paragraph, item, quote, code, table, rule };

    // A table past either bound is a code block of its lines as written: what one message can
    // make the screen lay out stays bounded.
    static constexpr qsizetype maxTableColumns = 64;
    static constexpr qsizetype maxTableCells = 2000;

    Kind kind = Kind::paragraph;
    int level = 0;    // heading level, 1 to 6
    int depth = 0;    // list item depth, 0 to 4
    QString marker;   // list item marker: "•" or the number with its "." or ")"
    QString language; // code block language, lower case
    QString text;
    QList<QStringList> rows; // table rows, the first is the header

    static MD heading(int level, const QString& text);
    static MD paragraph(const QString& text);
    static MD item(int depth, const QString& marker, const QString& text);
    static MD quote(const QString& text);
    static MD code(const QString& language, const QString& text);
    static MD table(const QList<QStringList>& rows);
    static MD rule();

    // Parses a Markdown text into blocks, line by line. Never fails. Costs time in proportion
    // to the text and memory in proportion to what it keeps.
    static QList<MD> parse(const QString& text);
    // The same, stopping once it holds more than `maxBlocks` blocks: the first `maxBlocks` are
    // those of the whole text, and one more tells that the text goes on.
    static QList<MD> parse(const QString& text, qsizetype maxBlocks);

    bool operator==(const MD&) const = default;
};

} // namespace quorb::desk
