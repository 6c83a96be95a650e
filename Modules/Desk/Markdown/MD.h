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
    // make the screen lay out stays bounded. (A bounded parse ends a table at the cell bound
    // instead, and makes code only of a table with a row past the column bound.)
    static constexpr qsizetype maxTableColumns = 64;
    static constexpr qsizetype maxTableCells = 2000;

    Kind kind = Kind::paragraph;
    int level = 0;    // heading level, 1 to 6
    int depth = 0;    // list item depth, 0 to 4
    QString marker;   // list item marker: "•" or the number with its "." or ")"
    QString language; // code block language, lower case
    QString text;
    QList<QStringList> rows; // table rows, the first is the header
    // Set by a bounded parse on the last block it holds when it kept only the beginning of it:
    // the text goes on past what the block holds.
    bool clipped = false;
    // Set by a bounded parse on code it kept only part of: where all of the code lies in the
    // text parsed, for a copy of it.
    qsizetype wholeFrom = -1;
    qsizetype wholeSize = 0;

    // How much of a text a bounded parse keeps: enough for what one message draws (MDShown),
    // so that what lies past that is never copied.
    struct Bounds {
        // Once it holds more blocks than this, the parse stops.
        qsizetype blocks = 0;
        // Characters of the blocks but tables, a line of code counting at most `lineChars` + 1.
        // The block that goes past them keeps one more character and ends the parse.
        qsizetype chars = 0;
        // Characters of table cells. A table row that goes past them, or past `maxTableCells`,
        // ends the table (clipped) and the parse; the first `tableRows` rows of a table (at least
        // one) are kept all the same, in the first row past them each cell cut at one past this
        // many, in the rows after it at one past an even share of them.
        qsizetype tableChars = 0;
        qsizetype lineChars = 0;
        qsizetype tableRows = 1;
    };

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
    // The same within `bounds`: the blocks of the whole text as far as they go, their texts cut
    // where the bounds say, and one more block, or a clipped last one, when the text goes on.
    // Costs time and memory in proportion to what it keeps, besides finding the ends of lines.
    static QList<MD> parse(const QString& text, const Bounds& bounds);

    bool operator==(const MD&) const = default;
};

} // namespace quorb::desk
