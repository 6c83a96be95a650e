/*
 * Checks the rendering of inline Markdown into display text plus styled spans, and which links may
 * be opened. The span tests compare text and spans with exact expectations, then hold `renderAll`
 * to the result of one `render` per text. Hostile inputs are held only to spans that stay inside
 * their text. The link test stands apart: it passes addresses straight to `isOpenableLink`, with
 * no rendering before it.
 */
#include "InlineText.h"
#include "LinkPolicy.h"

#include <gtest/gtest.h>

using namespace quorb::desk;

namespace {

using S = InlineSpan;

// `spans` holds start, length, style and link target, with positions counted in `text`, after the
// markers are gone, and not in `source`.
struct InlineCase {
    const char* name;
    QString source;
    QString text;
    QList<InlineSpan> spans;
};

// Styles print as a number because they combine as flags: a strong link carries both in one span.
// The link target is filled in last, so a percent sign in it is never taken for a placeholder.
QString describe(const InlineText& t) {
    QString out = u'"' + t.text + u'"';
    for (const InlineSpan& s : t.spans)
        out +=
            QStringLiteral(" [%1+%2 s%3 %4]").arg(s.start).arg(s.length).arg(s.style).arg(s.href);
    return out;
}

TEST(InlineTextTest, Spans) {
    // In "a **b** c" the shown text is "a b c", so the strong span starts at 2 with length 1.
    // Positions count UTF-16 units, not bytes: in "non-ASCII" the é takes two bytes in UTF-8 but
    // one unit, and the span after it still starts at 2.
    const QList<InlineCase> cases{
        {"plain", "just text", "just text", {}},
        {"strong", "a **b** c", "a b c", {{2, 1, S::strong, {}}}},
        {"emphasis both forms",
         "*a* _b_",
         "a b",
         {{0, 1, S::emphasis, {}}, {2, 1, S::emphasis, {}}}},
        {"code keeps inner stars", "`x*y*`", "x*y*", {{0, 4, S::code, {}}}},
        {"strikethrough", "~~gone~~", "gone", {{0, 4, S::strikethrough, {}}}},
        {"link",
         "see [docs](https://a.example/x \"T\") now",
         "see docs now",
         {{4, 4, S::link, "https://a.example/x"}}},
        {"strong link", "**[a](http://b)**", "a", {{0, 1, S::strong | S::link, "http://b"}}},
        {"autolink",
         "<https://a.example>",
         "https://a.example",
         {{0, 17, S::link, "https://a.example"}}},
        {"spaces and line breaks kept", "  a   b  \n\n  c\t", "  a   b  \n\n  c\t", {}},
        {"emphasis across a line break", "*a\nb*", "a\nb", {{0, 3, S::emphasis, {}}}},
        {"block syntax stays literal",
         "# h\n- i\n> q\n1. n\n    code\n---",
         "# h\n- i\n> q\n1. n\n    code\n---",
         {}},
        {"emphasis at line start", "x\n_y_", "x\ny", {{2, 1, S::emphasis, {}}}},
        {"escape", "\\*not\\*", "*not*", {}},
        {"entities", "a &amp; b &#65; &bogus;", "a & b A &bogus;", {}},
        {"html stays text", "<b>x</b>", "<b>x</b>", {}},
        {"unclosed markers", "**a `b [c](", "**a `b [c](", {}},
        {"carriage returns keep block syntax literal", "a\r# b\r\n- c", "a\r# b\r\n- c", {}},
        {"non-ASCII", "é **ü** 😀", "é ü 😀", {{2, 1, S::strong, {}}}},
    };
    for (const InlineCase& c : cases) {
        const std::optional<InlineText> got = InlineText::parse(c.source);
        // An assertion that ends the test, since the lines below dereference the optional; the
        // cases after a failed one don't run.
        ASSERT_TRUE(got.has_value()) << c.name;
        const InlineText want{c.text, c.spans};
        EXPECT_EQ(*got, want) << c.name << "\n got:  " << describe(*got).toStdString()
                              << "\n want: " << describe(want).toStdString();
    }
}

// One md4c run for many texts must render each exactly as a run of its own would, whatever
// the texts around it leave open.
TEST(InlineTextTest, RenderAllMatchesOneRenderPerText) {
    // The text begins with a NUL, so its length has to be passed along; `sizeof` less one leaves
    // out only the terminator that the compiler adds.
    static const char withNul[] = "\x00 *nul* \xc3\xa9 **\xc3\xbc**";
    // Neighbours are chosen to tempt a joint parse into joining them: "a **b" is followed by "c**
    // d", an open code span by its closing backtick, and a link's bracket by its address. A
    // reference definition comes right before a text that uses its name.
    const QStringList texts{
        QStringLiteral("a **b"),
        QStringLiteral("c** d"),
        QStringLiteral("ends with a backslash\\"),
        QStringLiteral("ends with two spaces  "),
        QString(),
        QStringLiteral("`open code"),
        QStringLiteral("close` [link"),
        QStringLiteral("](https://a.example/x) <https://b.example>"),
        QStringLiteral("plain"),
        QStringLiteral("line\r"),
        QStringLiteral("line\n"),
        QStringLiteral("\n\n  *spaced*  \n"),
        QStringLiteral("[ref]: https://a.example/r"),
        QStringLiteral("[ref] and ~~x~~ &amp; &#65;"),
        QString::fromUtf8(withNul, sizeof withNul - 1),
        QStringLiteral("# h\n- i\n> q\n    code\n---"),
        QString(QChar(0xdc00)) + QStringLiteral("*x*"),
    };
    QList<InlineText> one;
    for (const QString& text : texts)
        one << InlineText::render(text);
    // Compares whole lists, so an empty text must still yield its own entry and the order must be
    // kept.
    EXPECT_EQ(InlineText::renderAll(texts), one);
    EXPECT_TRUE(InlineText::renderAll({}).isEmpty());
}

TEST(InlineTextTest, PlainFallbackHasNoStyles) {
    // `plain` leaves the markers in the text, where `render` would have removed them and added a
    // strong span.
    EXPECT_EQ(InlineText::plain(QStringLiteral("**a**")).text, QStringLiteral("**a**"));
    EXPECT_TRUE(InlineText::plain(QStringLiteral("**a**")).spans.isEmpty());
    EXPECT_EQ(InlineText::render(QString()), InlineText{});
}

TEST(InlineTextTest, AnyInputGivesSomeRendering) {
    // Long runs of openers strain delimiter matching and nesting, and the lone surrogate has no
    // valid UTF-8 form. The first input gives its length because it starts with a NUL.
    const QList<QString> inputs{
        QString::fromUtf8("\x00\x01\xff\xfe**", 6),
        QString(200000, u'*'),
        QString(100000, u'['),
        QStringLiteral("`").repeated(50000),
        QStringLiteral("[a](").repeated(20000),
        QString(QChar(0xdc00)) + QStringLiteral("*x*"),
    };
    // No particular text is expected: `render` has to return, and no span may reach past the end
    // of what it returned.
    for (const QString& input : inputs) {
        const InlineText t = InlineText::render(input);
        for (const InlineSpan& s : t.spans)
            EXPECT_LE(s.start + s.length, t.text.size());
    }
}

TEST(LinkPolicyTest, OnlyWebAndMailLinksOpen) {
    const QList<std::pair<const char*, bool>> cases{
        {"https://a.example/x?y=1", true},
        {"http://a.example", true},
        {"HTTPS://A.example", true},
        {"mailto:someone@a.example", true},
        {"file:///etc/passwd", false},
        {"/home/user/x.desktop", false},
        {"x.desktop", false},
        {"javascript:alert(1)", false},
        {"ssh://a.example", false},
        {"quorb://open", false},
        {"data:text/html,hi", false},
        {"http://", false},
        {"mailto:", false},
        {"", false},
    };
    for (const auto& [href, openable] : cases)
        EXPECT_EQ(isOpenableLink(QString::fromUtf8(href)), openable) << href;
}

} // namespace
