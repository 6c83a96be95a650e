#include "MDShown.h"

#include <gtest/gtest.h>

using namespace quorb;
using namespace quorb::desk;

namespace {

const QString ellipsis = QStringLiteral("…");

QString repeated(const QString& piece, qsizetype times) {
    QString out;
    for (qsizetype i = 0; i < times; ++i)
        out += piece.arg(i);
    return out;
}

MDShown shownOf(const QString& text) {
    return MDShown::of(MDShown::parse(text));
}

} // namespace

TEST(MDShown, AnOrdinaryMessageIsDrawnWhole) {
    const QString text = QStringLiteral("# Title\n\nSome *text*.\n\n- a\n- b\n\n```py\nx = 1\n```\n"
                                        "| h |\n|---|\n| c |\n---\n> quote");
    const MDShown shown = shownOf(text);
    EXPECT_EQ(shown.blocks, MD::parse(text));
    EXPECT_FALSE(shown.cut);
    EXPECT_EQ(shown.source, (QList<qsizetype>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(MDShown, BlocksPastTheWeightAreLeftForAnEllipsis) {
    struct Case {
        const char* name;
        QString text;
        qsizetype drawn; // blocks drawn before the "…"
    };
    const Case cases[] = {
        {"paragraphs", repeated(QStringLiteral("p%1\n\n"), 1000), MDShown::maxWeight},
        {"list items", repeated(QStringLiteral("    - item %1\n"), 1000), MDShown::maxWeight},
        {"code fences", repeated(QStringLiteral("```\nx%1\n```\n"), 1000),
         MDShown::maxWeight / MDShown::codeWeight},
        {"tables", repeated(QStringLiteral("|t%1|\n\n"), 1000),
         MDShown::maxWeight / MDShown::tableWeight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The parse stops one block past what can be drawn.
        EXPECT_EQ(MDShown::parse(c.text).size(), MDShown::maxWeight + 1);
        const MDShown shown = shownOf(c.text);
        EXPECT_TRUE(shown.cut);
        ASSERT_EQ(shown.blocks.size(), c.drawn + 1);
        EXPECT_EQ(shown.blocks.mid(0, c.drawn), MD::parse(c.text).mid(0, c.drawn));
        EXPECT_EQ(shown.blocks.last(), MD::paragraph(ellipsis));
        EXPECT_EQ(shown.source.last(), -1);
    }
}

TEST(MDShown, LongTextsShowTheirBeginning) {
    // One long paragraph: its beginning, ending in "…", and nothing after it.
    const QString words = repeated(QStringLiteral("word%1 "), 20000);
    MDShown shown = shownOf(words + QStringLiteral("\n\nafter"));
    ASSERT_EQ(shown.blocks.size(), 1);
    EXPECT_TRUE(shown.cut);
    EXPECT_EQ(shown.blocks[0].text, words.left(MDShown::maxChars) + ellipsis);

    // Text fills the room across blocks; the next block starts past it.
    const QString half = QString(MDShown::maxChars / 2, u'x');
    shown = shownOf(half + QStringLiteral("\n\n") + half + QStringLiteral("\n\nmore"));
    EXPECT_TRUE(shown.cut);
    EXPECT_EQ(shown.blocks,
              (QList<MD>{MD::paragraph(half), MD::paragraph(half), MD::paragraph(ellipsis)}));

    // A line of code shows its first characters and "…"; the lines after it still show.
    const QString longLine = QString(5000, u'y');
    shown = shownOf(QStringLiteral("```\n") + longLine + QStringLiteral("\nshort\n```\nend"));
    EXPECT_FALSE(shown.cut);
    ASSERT_EQ(shown.blocks.size(), 2);
    EXPECT_EQ(shown.blocks[0].text,
              longLine.left(MDShown::maxLineChars) + ellipsis + QStringLiteral("\nshort"));

    // Code past the room: the lines that fit, then a line "…", and nothing after it.
    const QString line = QString(999, u'z');
    const QString manyLines = (line + QStringLiteral("\n")).repeated(100);
    shown = shownOf(QStringLiteral("```\n") + manyLines + QStringLiteral("```\nend"));
    EXPECT_TRUE(shown.cut);
    ASSERT_EQ(shown.blocks.size(), 1);
    EXPECT_EQ(shown.blocks[0].text,
              QStringList(MDShown::maxChars / 1000, line).join(u'\n') + u'\n' + ellipsis);

    // Tables have room of their own: one past it shows the rows that fit, then "…".
    const QString cell = QString(500, u'c');
    const QString fits = repeated(QStringLiteral("|") + cell + QStringLiteral("|%1|\n"), 20);
    const QString table = repeated(QStringLiteral("|") + cell + QStringLiteral("|%1|\n"), 60);
    shown = shownOf(QString(MDShown::maxChars, u'w') + QStringLiteral("\n") + fits +
                    QStringLiteral("\n") + table);
    EXPECT_TRUE(shown.cut);
    ASSERT_EQ(shown.blocks.size(), 4);
    EXPECT_EQ(shown.blocks[1], MD::parse(fits)[0]);
    // 20 rows of about 500 characters are drawn; the room left takes 27 of the next table's.
    EXPECT_EQ(shown.blocks[2], MD::table(MD::parse(table)[0].rows.mid(0, 27)));
    EXPECT_EQ(shown.blocks[3], MD::paragraph(ellipsis));
}

// A table past the room for tables shows its first rows and "…", like a paragraph its first
// words; when fewer than three rows fit, three rows show the beginning of each cell.
TEST(MDShown, ATablePastItsRoomShowsItsFirstRows) {
    const auto grid = [](qsizetype cellChars) {
        QString text; // 62 columns by 31 rows: within the cell bounds, far past the room
        for (int r = 0; r < 31; ++r)
            text += u'|' +
                    QStringList(62, QString(cellChars, u'x') + QString::number(r)).join(u'|') +
                    QStringLiteral("|\n");
        return text;
    };
    const QString wide = grid(100);
    const qsizetype rowsThatFit = MDShown::maxTableChars / (62 * 101);
    ASSERT_GE(rowsThatFit, MDShown::minTableRows);
    ASSERT_LT(rowsThatFit, 10);
    // Not even the header fits: three rows, each cell cut to its share.
    const QString longCells = grid(500);
    const qsizetype share = MDShown::maxTableChars / (3 * 62) - 1;
    QList<QStringList> longRows = MD::parse(longCells)[0].rows.mid(0, 3);
    for (QStringList& row : longRows)
        for (QString& cell : row)
            cell = TextBound::cut(cell, share);

    const QString huge(1 << 20, u'h');
    struct Case {
        const char* name;
        QString text;
        QList<QStringList> rows; // drawn before the "…"
    };
    const Case cases[] = {
        {"62 x 31 cells of 100 characters", wide, MD::parse(wide)[0].rows.mid(0, rowsThatFit)},
        {"62 x 31 cells of 500 characters", longCells, longRows},
        {"one 1 MB cell",
         QStringLiteral("|") + huge + QStringLiteral("|\n|b|"),
         {{TextBound::cut(huge, MDShown::maxTableChars / 2 - 1)}, {QStringLiteral("b")}}},
        {"a header of two 1 MB cells",
         QStringLiteral("|") + huge + u'|' + huge + QStringLiteral("|\n|b|"),
         {{TextBound::cut(huge, MDShown::maxTableChars / 3 - 1),
           TextBound::cut(huge, MDShown::maxTableChars / 3 - 1)},
          {QStringLiteral("b")}}},
        {"a 1 MB cell under the header",
         QStringLiteral("|a|b|\n|---|---|\n|") + huge + QStringLiteral("|c|\n|d|e|\n|f|g|"),
         {{QStringLiteral("a"), QStringLiteral("b")},
          {TextBound::cut(huge, MDShown::maxTableChars / 6 - 1), QStringLiteral("c")},
          {QStringLiteral("d"), QStringLiteral("e")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MDShown shown = shownOf(c.text + QStringLiteral("\nafter"));
        EXPECT_TRUE(shown.cut);
        EXPECT_EQ(shown.blocks, (QList<MD>{MD::table(c.rows), MD::paragraph(ellipsis)}));
        // The same as drawn from the whole parse.
        EXPECT_EQ(MDShown::of(MD::parse(c.text + QStringLiteral("\nafter"))).blocks, shown.blocks);
    }
}

// The parse behind what is drawn keeps only what can be drawn: whatever a message holds, it
// copies a bounded part of it, draws exactly what a parse of the whole text would, and code
// cut short still tells where all of it lies, for Copy.
TEST(MDShown, TheParseKeepsOnlyWhatIsDrawn) {
    constexpr qsizetype mb = 1 << 20;
    const auto grow = [](const QString& piece) {
        QString text;
        while (text.size() < mb)
            text += piece;
        return text;
    };
    const QString code = QStringLiteral("```js\n") + grow(QStringLiteral("f(1);")) +
                         QStringLiteral("\nnext\n```\nafter");
    const QString codeLines =
        QStringLiteral("```\n") + grow(QStringLiteral("x = 1\n")) + QStringLiteral("```\nafter");
    const QString wideRow = QStringLiteral("|") + grow(QStringLiteral("a|"));
    const QString wideLater =
        QStringLiteral("|a|b|\n|c|d|\n") + wideRow + QStringLiteral("\n|e|\nafter");
    struct Case {
        const char* name;
        QString text;
        // Past the bound on cells, a whole parse makes a long table code; drawn, it shows its
        // first rows.
        bool drawnAsFromWhole = true;
    };
    const Case cases[] = {
        {"one 1 MB paragraph", grow(QStringLiteral("word **strong** `c` "))},
        {"link brackets", QString(mb / 2, u'[') + QStringLiteral("](x)") + QString(mb / 2, u']')},
        {"paragraph of short lines", grow(QStringLiteral("line\n"))},
        {"one 1 MB quote", grow(QStringLiteral("> quoted *line*\n"))},
        {"one 1 MB heading", QStringLiteral("# ") + grow(QStringLiteral("title "))},
        {"item continued for 1 MB",
         QStringLiteral("- item\n") + grow(QStringLiteral("  more words\n"))},
        {"a 1 MB line of code", code},
        {"1 MB of code lines", codeLines},
        {"a 1 MB table row", wideRow},
        {"a wide row after narrow ones", wideLater},
        {"long table", grow(QStringLiteral("| cell | **bold** `code` |\n")), false},
        {"text then code",
         QString(MDShown::maxChars - 10, u't') + QStringLiteral("\n```\nline one\nline two\n```")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<MD> kept = MDShown::parse(c.text);
        qsizetype chars = 0;
        for (const MD& block : kept) {
            chars += block.text.size();
            for (const QStringList& row : block.rows)
                chars += row.join(QString()).size();
        }
        EXPECT_LE(chars, MDShown::maxChars + MDShown::maxTableChars + 2);

        const QList<MD> whole = MD::parse(c.text);
        const MDShown shown = MDShown::of(kept);
        if (c.drawnAsFromWhole) {
            EXPECT_EQ(shown.blocks, MDShown::of(whole).blocks);
        } else {
            EXPECT_TRUE(shown.cut);
        }
        for (qsizetype b = 0; b < shown.blocks.size(); ++b) {
            const MD& block = kept.value(shown.source[b]);
            if (block.kind != MD::Kind::code)
                continue;
            const QString all =
                block.wholeFrom < 0 ? block.text : c.text.sliced(block.wholeFrom, block.wholeSize);
            EXPECT_EQ(all, whole[shown.source[b]].text);
        }
    }
}

TEST(MDShown, SpansWithinTheBoundAreKeptTheRestIsPlain) {
    const InlineText text = InlineText::render(QStringLiteral("`a` *b* [c](https://c.example) d"));
    ASSERT_EQ(text.spans.size(), 3);
    qsizetype left = 5;
    EXPECT_EQ(MDShown::withinSpans(text, &left), text);
    EXPECT_EQ(left, 2);
    const InlineText cut = MDShown::withinSpans(text, &left);
    EXPECT_EQ(cut.text, text.text);
    EXPECT_EQ(cut.spans, text.spans.first(2));
    EXPECT_EQ(left, 0);
    EXPECT_TRUE(MDShown::withinSpans(text, &left).spans.isEmpty());
}
