/*
 * Checks how code is split into styled runs and when it counts as a diff. Tables of inputs go
 * through `Highlight::code`, and `pieces` turns the runs into strings, so that style, extent and
 * order are compared in one step. `Highlight::isDiff` is tested apart from the colours, on pairs
 * of language and code.
 */
#include "Highlight.h"

#include <gtest/gtest.h>

using namespace quorb::desk;

namespace {

using enum CodeStyle;

// The text of every run with its style, as "style:text" pieces.
QStringList pieces(const HighlightedCode& h) {
    QStringList out;
    // Indexed by the number of the style, so the order here must be that of the `CodeStyle`
    // values; a style numbered 7 or more would read past the end.
    static const char* names[] = {"plain", "keyword", "string", "comment",
                                  "added", "removed", "context"};
    for (const CodeRun& r : h.runs)
        out << QString::fromUtf8(names[int(r.style)]) + u':' + h.text.mid(r.start, r.length);
    return out;
}

struct HighlightCase {
    const char* name;
    QString lang;
    QString code;
    QStringList runs;
};

TEST(HighlightTest, Tokens) {
    // An apostrophe's string takes the line break with it, while a line comment stops before it,
    // and before the carriage return of a CRLF. In "block comment" the opening star can't also
    // serve the closing mark, or the comment would end after three characters.
    const QList<HighlightCase> cases{
        {"keyword in any language", "sh", "return 1", {"keyword:return", "plain: 1"}},
        {"keywords are case-sensitive", "py", "None none", {"keyword:None", "plain: none"}},
        {"double slash everywhere",
         "py",
         "a = b // 2\nx",
         {"plain:a = b ", "comment:// 2", "plain:\nx"}},
        {"url in shell", "sh", "curl http://x", {"plain:curl http:", "comment://x"}},
        {"hash in listed language",
         "yaml",
         "a: 1 # c\nb",
         {"plain:a: 1 ", "comment:# c", "plain:\nb"}},
        {"hash elsewhere", "", "#include x", {"plain:#include x"}},
        {"hash in swift", "swift", "#if", {"plain:#", "keyword:if"}},
        {"sql dashes", "sql", "a -- c", {"plain:a ", "comment:-- c"}},
        {"dashes elsewhere", "lua", "a -- c", {"plain:a -- c"}},
        {"unterminated block comment", "c", "a /* b\nc", {"plain:a ", "comment:/* b\nc"}},
        {"block comment", "", "/*/ x */y", {"comment:/*/ x */", "plain:y"}},
        {"apostrophe runs to line end",
         "sh",
         "don't x\ny",
         {"plain:don", "string:'t x\n", "plain:y"}},
        {"escaped quote", "", "\"a\\\"b\" c", {"string:\"a\\\"b\"", "plain: c"}},
        {"string to end", "", "`abc", {"string:`abc"}},
        {"identifiers and numbers", "", "x1 if2 42 _if", {"plain:x1 if2 42 _if"}},
        {"non-ASCII letters join words",
         "",
         "\u00e9if if\u00e9 if",
         {"plain:\u00e9if if\u00e9 ", "keyword:if"}},
        {"combining mark after a slash", "", "/\u0301/x", {"plain:/\u0301/x"}},
        {"crlf ends a comment", "sh", "# a\r\nb", {"comment:# a", "plain:\r\nb"}},
        {"diff shape under a language", "py", "@@ x\n+a", {"plain:@@ x\n+a"}},
    };
    for (const HighlightCase& c : cases) {
        const HighlightedCode h = Highlight::code(c.code, c.lang);
        EXPECT_EQ(h.text, c.code) << c.name;
        // A gap between runs would lose text from the pieces and an overlap would repeat it, so
        // this also checks that the runs cover the code.
        EXPECT_EQ(pieces(h), c.runs) << c.name << ": " << pieces(h).join(u" | ").toStdString();
    }
    EXPECT_EQ(Highlight::code(QString(), QStringLiteral("py")), HighlightedCode{});
}

TEST(HighlightTest, DiffTest) {
    // Without a language a hunk line needs company: "@@ x" alone is no diff, but a line break
    // after it adds an empty second piece and makes it one. Another language rules a diff out even
    // with a hunk.
    const QList<std::tuple<const char*, QString, QString, bool>> cases{
        {"diff language", "diff", "no hunk", true},
        {"patch language", "patch", "x", true},
        {"hunk without language", "", "@@ -1 +1 @@\n-a\n+b\n c\n\\ No newline", true},
        {"single hunk line", "", "@@ x", false},
        {"hunk line and empty piece", "", "@@ x\n", true},
        {"no hunk", "", "+a\n-b", false},
        {"foreign line", "", "@@\nx", false},
        {"other language", "py", "@@\n+a", false},
    };
    for (const auto& [name, lang, code, want] : cases)
        EXPECT_EQ(Highlight::isDiff(lang, code), want) << name;
}

TEST(HighlightTest, DiffColoursLineByLine) {
    const HighlightedCode h = Highlight::code(
        QStringLiteral("--- a\n+++ b\n@@ x\n-old\n+new\n same\n"), QStringLiteral("diff"));
    // Each line break belongs to the run of the line after it, and the last one stays in the final
    // context run.
    EXPECT_EQ(pieces(h), (QStringList{"removed:--- a", "added:\n+++ b", "context:\n@@ x",
                                      "removed:\n-old", "added:\n+new", "context:\n same\n"}));
}

} // namespace
