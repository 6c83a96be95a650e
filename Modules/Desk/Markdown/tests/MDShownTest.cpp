#include "MDShown.h"

#include <gtest/gtest.h>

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

    // Tables have room of their own, and one past it is not drawn at all.
    const QString cell = QString(500, u'c');
    const QString fits = repeated(QStringLiteral("|") + cell + QStringLiteral("|%1|\n"), 20);
    const QString table = repeated(QStringLiteral("|") + cell + QStringLiteral("|%1|\n"), 60);
    shown = shownOf(QString(MDShown::maxChars, u'w') + QStringLiteral("\n") + fits +
                    QStringLiteral("\n") + table);
    EXPECT_TRUE(shown.cut);
    ASSERT_EQ(shown.blocks.size(), 3);
    EXPECT_EQ(shown.blocks[1], MD::parse(fits)[0]);
    EXPECT_EQ(shown.blocks[2], MD::paragraph(ellipsis));
}

TEST(MDShown, CutTextNeverSplitsACharacter) {
    EXPECT_EQ(MDShown::cutText(QStringLiteral("abc"), 3), QStringLiteral("abc"));
    EXPECT_EQ(MDShown::cutText(QStringLiteral("abcd"), 3), QStringLiteral("abc") + ellipsis);
    const QString smiles = QStringLiteral("😀😀😀");
    EXPECT_EQ(MDShown::cutText(smiles, 3), QStringLiteral("😀") + ellipsis);
    EXPECT_EQ(MDShown::cutText(smiles, 4), QStringLiteral("😀😀") + ellipsis);
}
