/*
 * Checks how message text is divided into blocks and how the caches of parsed results fill and
 * empty. The parse tests compare whole block lists with expected ones, including tables at and
 * just past their size bounds, while malformed input only has to give some block. The cache tests
 * work on stores that outlive a single call, so each clears the store it counts before filling it.
 */
#include "MD.h"
#include "MDCache.h"

#include <gtest/gtest.h>

using namespace quorb::desk;

namespace {

// `name` appears only in failure messages; `blocks` must match in number, order and every compared
// field.
struct BlockCase {
    const char* name;
    QString text;
    QList<MD> blocks;
};

QString describe(const QList<MD>& blocks) {
    QString out;
    for (const MD& b : blocks) {
        // The three strings go into one `arg` call, which replaces their placeholders in a single
        // pass; chained calls would also replace a "%5" that came from the block's own text.
        out += QStringLiteral("[%1 l%2 d%3 m'%4' lang'%5' '%6'")
                   .arg(int(b.kind))
                   .arg(b.level)
                   .arg(b.depth)
                   .arg(b.marker, b.language, b.text);
        for (const QStringList& row : b.rows)
            out += QStringLiteral(" (") + row.join(u'|') + u')';
        out += u"] ";
    }
    return out;
}

// The marker expected for items written with a dash, a plus, a star or this character itself;
// numbered items keep theirs as typed, such as "1." or "12)".
const QString bullet = QStringLiteral("\u2022");

TEST(MDParse, Blocks) {
    // The depths fit one level for two leading characters, with a tab counted as one: two spaces
    // give 1, one tab 0, two tabs 1, and ten spaces stop at 4. A fence is closed by any line that
    // starts with three backticks, and the rest of that line is dropped. Separator rows vanish
    // wherever they stand, so a table made of nothing else gives no block.
    const QList<BlockCase> cases{
        {"empty", "", {}},
        {"blank lines only", "\n  \n\t\n", {}},
        {"paragraphs",
         "one\n  two  \n\nthree",
         {MD::paragraph("one\ntwo"), MD::paragraph("three")}},
        {"heading 1", "# Title", {MD::heading(1, "Title")}},
        {"heading 6", "###### Six", {MD::heading(6, "Six")}},
        {"seven hashes", "####### Seven", {MD::paragraph("####### Seven")}},
        {"hash without space", "#Word", {MD::paragraph("#Word")}},
        {"lone hash", "#", {MD::paragraph("#")}},
        {"indented heading, trailing hashes", "   ## Two ##", {MD::heading(2, "Two ##")}},
        {"no setext", "Text\n---", {MD::paragraph("Text"), MD::rule()}},
        {"star and underscore rules", "***\n___", {MD::rule(), MD::rule()}},
        {"spaced dashes are an item", "- - -", {MD::item(0, bullet, "- -")}},
        {"stars then word", "***bold", {MD::paragraph("***bold")}},
        {"rule before carriage return", "---\r", {MD::rule()}},
        {"two quote lines", "> a\n> b", {MD::quote("a\nb")}},
        {"quote across blank", "> a\n\n> b", {MD::quote("a\nb")}},
        {"quote, paragraph, quote",
         "> a\nplain\n> b",
         {MD::quote("a"), MD::paragraph("plain"), MD::quote("b")}},
        {"nested quote marker", ">> deep", {MD::quote("> deep")}},
        {"item continuation", "- a\n  more", {MD::item(0, bullet, "a\nmore")}},
        {"item continuation across blank", "- a\n\n  more", {MD::item(0, bullet, "a\nmore")}},
        {"unindented line after item",
         "- a\nplain",
         {MD::item(0, bullet, "a"), MD::paragraph("plain")}},
        {"indented line joins paragraph", "text\n  more", {MD::paragraph("text\nmore")}},
        {"depths",
         "  - one\n\t- tab\n\t\t- two tabs\n          - ten",
         {MD::item(1, bullet, "one"), MD::item(0, bullet, "tab"), MD::item(1, bullet, "two tabs"),
          MD::item(4, bullet, "ten")}},
        {"markers",
         "1. a\n12) b\n+ c\n\u2022 d\n* e  ",
         {MD::item(0, "1.", "a"), MD::item(0, "12)", "b"), MD::item(0, bullet, "c"),
          MD::item(0, bullet, "d"), MD::item(0, bullet, "e  ")}},
        {"four digits", "1234. x", {MD::paragraph("1234. x")}},
        {"dash without space", "-x", {MD::paragraph("-x")}},
        {"blocks end a paragraph",
         "p\n- i\np\n# h\np\n> q\np\n***\np\n```\nc\n```\np\n|a|",
         {MD::paragraph("p"), MD::item(0, bullet, "i"), MD::paragraph("p"), MD::heading(1, "h"),
          MD::paragraph("p"), MD::quote("q"), MD::paragraph("p"), MD::rule(), MD::paragraph("p"),
          MD::code("", "c"), MD::paragraph("p"), MD::table({{"a"}})}},
        {"fence language", "```Swift \nlet x\n```", {MD::code("swift", "let x")}},
        {"indented fences keep indentation",
         "  ```py\n    if x:\n\tpass\n  ```",
         {MD::code("py", "    if x:\n\tpass")}},
        {"any fence closes", "```\na\n```not a fence\nb", {MD::code("", "a"), MD::paragraph("b")}},
        {"unterminated fence", "```sh\na\n\n# b", {MD::code("sh", "a\n\n# b")}},
        {"fence on last line", "text\n```", {MD::paragraph("text"), MD::code("", "")}},
        {"table with separator",
         "| A | B |\n|:--|--:|\n| 1 | 2 |",
         {MD::table({{"A", "B"}, {"1", "2"}})}},
        {"table without separator", "|a|b|\n|c|d|", {MD::table({{"a", "b"}, {"c", "d"}})}},
        {"separator anywhere", "|a|\n|---|\n|b|\n|:-:|", {MD::table({{"a"}, {"b"}})}},
        {"separator alone", "|---|---|", {}},
        {"empty cell", "|a||b|", {MD::table({{"a", "", "b"}})}},
        {"pipes only", "|||", {MD::table({{""}})}},
        {"lone pipe", "|", {MD::paragraph("|")}},
        {"ragged rows", "|a|b|c|\n|d|", {MD::table({{"a", "b", "c"}, {"d"}})}},
        {"pipe in code still splits", "|`a|b`|", {MD::table({{"`a", "b`"}})}},
        {"line after table ends it",
         "|a|\ntext\n|b|\n\n|c|",
         {MD::table({{"a"}}), MD::paragraph("text"), MD::table({{"b"}}), MD::table({{"c"}})}},
    };
    for (const BlockCase& c : cases) {
        const QList<MD> got = MD::parse(c.text);
        EXPECT_EQ(got, c.blocks) << c.name << "\n got:  " << describe(got).toStdString()
                                 << "\n want: " << describe(c.blocks).toStdString();
    }
}

TEST(MDParse, TablesPastTheBoundsAreCodeOfTheirLines) {
    // `row(3)` gives "|a|a|a|": the outer pipes frame the row and add no cells.
    const auto row = [](int cells, const QString& cell = QStringLiteral("a")) {
        return QStringLiteral("|") + QStringList(cells, cell).join(u'|') + u'|';
    };
    // One column past the bound, taken from the constant so that it follows a change there; the
    // 64-column case below is written out and would need changing by hand.
    const QString wide = row(MD::maxTableColumns + 1);
    const QString separator = row(MD::maxTableColumns + 1, QStringLiteral("---"));
    // 2,000 cells fill 40 rows of 50; one row more is past the bound.
    QStringList long40;
    for (int i = 0; i < 40; ++i)
        long40 << row(50);
    // The 41st row brings the table to 2,050 cells, with its 50 columns still within the column
    // bound, so only the cell count can turn it into code.
    const QString longer = long40.join(u'\n') + u'\n' + row(50);
    QList<QStringList> grid(40, QStringList(50, QStringLiteral("a")));
    struct Case {
        const char* name;
        QString text;
        QList<MD> blocks;
    };
    // A table past a bound becomes code as a whole, including the narrow rows and the separator
    // read before the row that crossed it; the text after it is still parsed. A separator is
    // dropped before its width counts, so a wide one leaves the table a table. The cell count
    // starts afresh after a blank line.
    const Case cases[] = {
        {"64 columns", row(64), {MD::table({QStringList(64, QStringLiteral("a"))})}},
        {"65 columns", wide, {MD::code("", wide)}},
        {"a wide row after narrow ones, separators kept",
         QStringLiteral("|h|\n|-|\n") + wide + QStringLiteral("\ntext"),
         {MD::code("", QStringLiteral("|h|\n|-|\n") + wide), MD::paragraph("text")}},
        {"a wide separator drops as before",
         QStringLiteral("|a|\n") + separator,
         {MD::table({{"a"}})}},
        {"2,000 cells", long40.join(u'\n'), {MD::table(grid)}},
        {"2,050 cells", longer, {MD::code("", longer)}},
        {"the bound is per table",
         long40.join(u'\n') + QStringLiteral("\n\n|b|"),
         {MD::table(grid), MD::table({{"b"}})}},
    };
    for (const Case& c : cases) {
        const QList<MD> got = MD::parse(c.text);
        // The description is cut to 300 characters because a failing grid would otherwise print
        // 2,000 cells.
        EXPECT_EQ(got, c.blocks) << c.name << "\n got:  " << describe(got).left(300).toStdString();
    }
}

TEST(MDParse, BadInputGivesSomeRendering) {
    // Over a million stars on one line, then 65,536 pipes on the next, far past the column bound.
    const QString huge = QString(1 << 20, u'*') + u'\n' + QString(1 << 16, u'|');
    EXPECT_FALSE(MD::parse(huge).isEmpty());
    // The length is given so that the text continues past its NUL. The surrogate is appended
    // afterwards as a `QChar`, since decoding UTF-8 can't produce a lone one.
    const QString odd = QString::fromUtf8("\xff\xfe\x00# a\n```", 9) + QChar(0xd800);
    EXPECT_FALSE(MD::parse(odd).isEmpty());
}

TEST(MDCacheTest, StoresClearWholeWhenAMissFindsThemOverTheLimit) {
    MDCache::blocks().clear();
    // Runs to the limit inclusive, storing one entry more than the limit. The last miss finds
    // exactly 600 entries, which isn't over the limit, so nothing is cleared yet and 601 remain.
    for (int i = 0; i <= MDCache::blocksLimit; ++i)
        MDCache::parse(QString::number(i));
    EXPECT_EQ(MDCache::blocks().size(), 601);
    // A repeated text is a hit and never clears.
    EXPECT_EQ(MDCache::parse(QStringLiteral("7")), QList<MD>{MD::paragraph("7")});
    EXPECT_EQ(MDCache::blocks().size(), 601);
    // This miss finds 601 entries, drops them all and then stores its own result, which is why one
    // entry is left and not none.
    MDCache::parse(QStringLiteral("# new"));
    EXPECT_EQ(MDCache::blocks().size(), 1);
    EXPECT_TRUE(MDCache::blocks().contains(QStringLiteral("# new")));

    // The same rule with a limit of 2,000: the overfull store holds 2,001 until the next new text
    // empties it.
    MDCache::inlines().clear();
    for (int i = 0; i <= MDCache::inlinesLimit; ++i)
        MDCache::inlineText(QString::number(i));
    EXPECT_EQ(MDCache::inlines().size(), 2001);
    MDCache::inlineText(QStringLiteral("**x**"));
    EXPECT_EQ(MDCache::inlines().size(), 1);

    // Code entries depend on language as well as text; here the numbers differ and the language
    // stays empty, so each call is a miss.
    MDCache::codes().clear();
    for (int i = 0; i <= MDCache::codesLimit; ++i)
        MDCache::highlighted(QString::number(i), QString());
    EXPECT_EQ(MDCache::codes().size(), 301);
    MDCache::highlighted(QStringLiteral("x"), QStringLiteral("py"));
    EXPECT_EQ(MDCache::codes().size(), 1);
}

TEST(MDCacheTest, OneCodeUnderTwoLanguagesHasTwoEntries) {
    MDCache::codes().clear();
    const QString code = QStringLiteral("# note");
    // The code is the same in both calls, but "#" starts a comment in "sh" and not without a
    // language. A store keyed by code alone would hand the second call the first one's colours.
    EXPECT_EQ(MDCache::highlighted(code, QStringLiteral("sh")).runs.front().style,
              CodeStyle::comment);
    EXPECT_EQ(MDCache::highlighted(code, QString()).runs.front().style, CodeStyle::plain);
    EXPECT_EQ(MDCache::codes().size(), 2);
    // The key is the language, a NUL and the code. Without the separator, language "s" with code
    // "hx" and language "sh" with code "x" would share the key "shx".
    EXPECT_TRUE(MDCache::codes().contains(QStringLiteral("sh") + QChar(u'\0') + code));
}

} // namespace
