/*
 * Pins down how TextBound shortens text for display: cut bounds a whole string, firstLine picks
 * one line and bounds it, and name does the same for a single label. The expected values show that
 * limits count UTF-16 units, that the ellipsis is added on top of the limit, and that text exactly
 * at the limit stays as it is.
 */
#include "TextBound.h"

#include <gtest/gtest.h>

using namespace quorb;

TEST(TextBound, CutKeepsTheBeginningAndNeverSplitsACharacter) {
    const QString ellipsis = QStringLiteral("…");
    EXPECT_EQ(TextBound::cut(QStringLiteral("abc"), 3), QStringLiteral("abc"));
    EXPECT_EQ(TextBound::cut(QStringLiteral("abcd"), 3), QStringLiteral("abc") + ellipsis);
    EXPECT_EQ(TextBound::cut(QStringLiteral("abcd"), 0), ellipsis);
    const QString smiles = QStringLiteral("😀😀😀");
    // Each smile takes two UTF-16 units. A limit of 3 falls inside the second one, so the cut
    // moves back to 2 units, while a limit of 4 keeps two whole smiles.
    EXPECT_EQ(TextBound::cut(smiles, 3), QStringLiteral("😀") + ellipsis);
    EXPECT_EQ(TextBound::cut(smiles, 4), QStringLiteral("😀😀") + ellipsis);
    const QString huge(1 << 20, u'x');
    EXPECT_EQ(TextBound::cut(huge), huge.left(TextBound::maxChars) + ellipsis);
}

TEST(TextBound, FirstLineIsTheFirstThatIsNotEmpty) {
    using Ends = TextBound::LineEnds;
    struct Case {
        const char* text;
        Ends ends;
        bool skipBlank;
        const char* line;
    };
    // With Ends::lineFeed only "\n" ends a line, so other separators stay in the result, even the
    // "\r" of "a\r\nb". With skipBlank a line of white space counts as empty.
    const Case cases[] = {
        {"", Ends::lineFeed, false, ""},
        {"\n\n", Ends::any, false, ""},
        {"\n\n  two\nthree", Ends::lineFeed, false, "  two"},
        {"\n  \nfirst\nsecond", Ends::lineFeed, true, "first"},
        {"\n  \nfirst\nsecond", Ends::lineFeed, false, "  "},
        {"\u2028\u0085\vword", Ends::any, false, "word"},
        {"\u2028\u0085\vword", Ends::lineFeed, false, "\u2028\u0085\vword"},
        {"\r\n\f", Ends::any, false, ""},
        {"a\r\nb", Ends::lineFeed, false, "a\r"},
        {" \t\n", Ends::lineFeed, true, ""},
    };
    for (const Case& c : cases) {
        // Names the failing row by its text, since all rows share one expectation.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextBound::firstLine(QString::fromUtf8(c.text), c.ends, c.skipBlank),
                  QString::fromUtf8(c.line));
    }
    // A line longer than a label shows is cut; what follows it does not count.
    const QString longLine = QString(1 << 20, u'w') + QStringLiteral("\nnext");
    EXPECT_EQ(TextBound::firstLine(QStringLiteral("\n") + longLine, Ends::any),
              TextBound::cut(longLine, TextBound::maxLineChars));
    // Cut where it is longer than the bound, whether or not it begins with white space.
    const QString spaces(20, u' ');
    // The "x" lies beyond the limit of 10 but still makes the line non-blank, so the line is
    // chosen and only its first ten spaces are kept.
    EXPECT_EQ(TextBound::firstLine(spaces + QStringLiteral("x\nnext"), Ends::any, true, 10),
              QString(10, u' ') + QStringLiteral("…"));
    // Without the "x" all 20 spaces are blank, so the line is skipped even though it is longer
    // than the limit.
    EXPECT_EQ(TextBound::firstLine(spaces + QStringLiteral("\nnext"), Ends::any, true, 10),
              QStringLiteral("next"));
    EXPECT_EQ(TextBound::firstLine(spaces + QStringLiteral("\nnext"), Ends::any, false, 10),
              QString(10, u' ') + QStringLiteral("…"));
    EXPECT_EQ(TextBound::firstLine(QStringLiteral("abcdefghijkl"), Ends::any, false, 11),
              QStringLiteral("abcdefghijk…"));
    // Eleven characters fit a limit of 11; the text after the line end adds no ellipsis.
    EXPECT_EQ(TextBound::firstLine(QStringLiteral("abcdefghijk\nl"), Ends::any, false, 11),
              QStringLiteral("abcdefghijk"));
}

TEST(TextBound, ANameIsItsFirstLineCutToOneLinesWorth) {
    EXPECT_EQ(TextBound::name(QStringLiteral("Ivo")), QStringLiteral("Ivo"));
    // The name ends at U+2028, so name accepts more line ends than the line feed.
    EXPECT_EQ(TextBound::name(QStringLiteral("\nIvo\u2028Admin\nof everything")),
              QStringLiteral("Ivo"));
    EXPECT_EQ(TextBound::name(QStringLiteral("\r\n")), QString());
    const QString huge(1 << 20, u'n');
    EXPECT_EQ(TextBound::name(huge), huge.left(TextBound::maxLineChars) + QStringLiteral("…"));
}
