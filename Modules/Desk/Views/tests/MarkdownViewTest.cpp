/*
 * Checks how Markdown becomes widgets: a MarkdownView parses its text into blocks and keeps one
 * widget for each, with a CodeBlock for code and a TableBlock for a table. Text inside a block
 * goes through InlineText and MarkdownText, which make the HTML and the list of links, and MDShown
 * holds the bounds on how much is shown. Many checks compare two ways to one result, such as a
 * reused view with a new one. Some tests change state shared by the whole process, the clipboard
 * and the URL handlers. LinkSink is a QObject declared in a source file, so the moc file has to be
 * included at the end.
 */
#include "MarkdownView.h"
#include "AsyncTest.h"
#include "CodeBlock.h"
#include "Gallery.h"
#include "MDCache.h"
#include "MDShown.h"
#include "MarkdownText.h"
#include "TableBlock.h"
#include "Theme.h"
#include "WidgetPicture.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

#include <gtest/gtest.h>

using namespace quorb;
using namespace quorb::desk;
using quorb::test::spinUntil;

namespace {

// Several tests share this text, and the first one counts its blocks: two fences, one with a
// language and one without, and one table. The table's last row has two cells under three columns.
// Adding a fence or a table here means changing those counts.
const char* const everyBlock =
    "# Release notes\n"
    "Shipped **faster** sync, `inline code` and a [link](https://a.example/notes).\n"
    "Second line of the *same* paragraph.\n"
    "\n"
    "## Steps\n"
    "1. Fetch the branch\n"
    "2. Run the build\n"
    "  - nested bullet with ~~old~~ text\n"
    "    - deeper\n"
    "> A quote that spans\n"
    "> two lines.\n"
    "---\n"
    "```python\n"
    "def greet(name):\n"
    "    # say hello\n"
    "    return f\"Hello, {name}\"  // not python\n"
    "```\n"
    "```\n"
    "@@ -1,2 +1,2 @@\n"
    "-old line\n"
    "+new line\n"
    " context\n"
    "```\n"
    "| Name | Kind | A very long column header that keeps going on |\n"
    "|---|:-:|---|\n"
    "| `md` | parser | the rest of a wide row that has to scroll sideways |\n"
    "| hl | highlighter |\n"
    "### Level three\n"
    "###### Level six";

// Records which links reached the desktop's handlers.
class LinkSink : public QObject {
    Q_OBJECT

public:
    // Kept in order of arrival, since the link test looks at the entries by index.
    QList<QUrl> opened;

public slots:
    // Called by its name, given as text to setUrlHandler(), so it has to stay a slot named "open"
    // that takes one QUrl.
    void open(const QUrl& url) { opened << url; }
};

TEST(MarkdownViewTest, EveryBlockKindGetsItsView) {
    MarkdownView view(QString::fromUtf8(everyBlock), Theme::standard());
    // Asserted and not merely expected, as the loop reads both lists with the same index.
    ASSERT_EQ(view.blocks().size(), view.blockViews().size());
    int codes = 0;
    int tables = 0;
    for (qsizetype i = 0; i < view.blocks().size(); ++i) {
        const MD& block = view.blocks()[i];
        QWidget* widget = view.blockViews()[i];
        if (block.kind == MD::Kind::code) {
            ++codes;
            EXPECT_NE(qobject_cast<CodeBlock*>(widget), nullptr);
        }
        if (block.kind == MD::Kind::table) {
            ++tables;
            EXPECT_NE(qobject_cast<TableBlock*>(widget), nullptr);
        }
        if (block.kind == MD::Kind::item) { // inset by depth × 16
            EXPECT_EQ(widget->layout()->contentsMargins().left(), block.depth * 16);
        }
    }
    // The counts make sure that the loop met such blocks at all; without them its casts would also
    // pass on a text with no code or table.
    EXPECT_EQ(codes, 2);
    EXPECT_EQ(tables, 1);

    MarkdownView empty(QString(), Theme::standard());
    EXPECT_TRUE(empty.blockViews().isEmpty());
    EXPECT_EQ(empty.heightForWidth(300), 0);
}

TEST(MarkdownViewTest, HeightIsKeptPerWidthAndAnUnchangedTextKeepsItsViews) {
    MarkdownView view(QStringLiteral("one\n\ntwo"), Theme::standard());
    const int narrow = view.heightForWidth(80);
    EXPECT_GT(narrow, 0);
    // A narrower width can only need as many lines or more. Words this short may fit on one line
    // at both widths, so equal heights are allowed.
    EXPECT_GE(narrow, view.heightForWidth(600));
    const QList<QWidget*> before = view.blockViews();
    view.setText(QStringLiteral("one\n\ntwo"));
    // Compares pointers: the very same widgets must still be there, not just equal ones.
    EXPECT_EQ(view.blockViews(), before);
    view.setText(QStringLiteral("one"));
    EXPECT_EQ(view.blockViews().size(), 1);
}

namespace {

// What a view shows, block by block: each view's class, its shown texts and its inset.
QStringList markdownViewContent(const MarkdownView& view) {
    QStringList out;
    for (QWidget* block : view.blockViews()) {
        out << QString::fromLatin1(block->metaObject()->className());
        // isHidden() tells whether the widget itself was hidden, while isVisible() would also be
        // false for as long as its window is not shown.
        if (block->isHidden())
            out << QStringLiteral("hidden block");
        // findChildren() leaves out the block itself, so a block that is a label is put in front
        // by hand.
        QList<QLabel*> labels = block->findChildren<QLabel*>();
        if (auto* label = qobject_cast<QLabel*>(block))
            labels.prepend(label);
        for (const QLabel* label : labels) {
            // The font is listed beside the text, so a heading's font left on a label reused for a
            // paragraph would show up as a difference.
            out << label->text() << label->font().toString();
            if (label->isHidden())
                out << QStringLiteral("hidden label");
        }
        if (block->layout())
            out << QString::number(block->layout()->contentsMargins().left());
    }
    return out;
}

} // namespace

// A view reused for other texts (a recycled row) shows each one exactly as a new view would:
// the same blocks, texts, insets, heights and pixels, whatever its block views showed before.
TEST(MarkdownViewTest, AReusedViewShowsExactlyWhatANewOneShows) {
    // Each chain is a run of texts given to one view, and only the last is compared. They go from
    // many blocks to one and from a few to many, change the kind of block at a place, and take a
    // table from two columns to three and back to two.
    const QStringList chains[] = {
        {QString::fromUtf8(everyBlock), QStringLiteral("Just one paragraph now.")},
        {QStringLiteral("A paragraph.\n\n- one\n- two\n\nAn end."), QString::fromUtf8(everyBlock)},
        {QStringLiteral("# Title\n\n1. first\n2. second\n\n```cpp\nint a;\n```"),
         QStringLiteral("## Other\n\n- only\n  - nested\n\n```\nplain\n```\n\n> quoted")},
        {QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |"),
         QStringLiteral("| a | b | c |\n|---|---|---|\n| 1 | 2 | 3 |\n| 4 | 5 | 6 |"),
         QStringLiteral("| x | y |\n|---|---|\n| **3** | 4 |")},
        {QStringLiteral("text\n\n---\n\n- a\n- b\n- c"), QStringLiteral("one\n\ntwo"),
         QStringLiteral("- x\n\n---\n\ny\n\n- z")},
    };
    for (const QStringList& chain : chains) {
        SCOPED_TRACE(chain.join(QStringLiteral(" -> ")).toStdString());
        MarkdownView reused(chain.first(), Theme::standard());
        // The picture is taken before each change of text, so that layout and painting for the old
        // text have really happened and anything left over from them could show. The width of 420
        // differs from the widths compared afterwards.
        for (const QString& text : chain.mid(1)) {
            (void)quorb::test::pictureAtWidth(reused, 420);
            reused.setText(text);
        }
        MarkdownView fresh(chain.last(), Theme::standard());
        EXPECT_EQ(reused.blocks(), fresh.blocks());
        EXPECT_EQ(markdownViewContent(reused), markdownViewContent(fresh));
        for (const int width : {260, 640})
            EXPECT_EQ(reused.heightForWidth(width), fresh.heightForWidth(width)) << width;
        EXPECT_EQ(quorb::test::pictureAtWidth(reused, 460),
                  quorb::test::pictureAtWidth(fresh, 460));
    }
}

TEST(MarkdownViewTest, OutsideTextNeverBecomesMarkup) {
    QStringList links;
    const MarkdownText::Style style{Theme::standard().body, Qt::white, Qt::red, 0};
    // Two ways in are tried at once: a tag in the plain text, and a link target whose quote and
    // bracket would end the attribute it is put in and let a bold tag through.
    const QString html = MarkdownText::html(
        InlineText::render(QStringLiteral("<img src=x> &amp; [a](https://x/\"><b>y</b>)")), style,
        &links);
    EXPECT_FALSE(html.contains(QStringLiteral("<img")));
    EXPECT_FALSE(html.contains(QStringLiteral("<b>y")));
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;img src=x&gt;")));
}

// Inline code is set in the theme's code face, the one code blocks use, at the size of the text
// around it, its characters on that face's grid: "fix `open()`" never reads "fix open ( )".
TEST(MarkdownViewTest, InlineCodeUsesTheCodeFace) {
    const Theme& t = Theme::standard();
    const CodeBlock codeBlock(QStringLiteral("open()"), QString(), t);
    for (const QFont& around : {t.body, t.small}) {
        QStringList links;
        const MarkdownText::Style style{around, t.ink, t.accentText, 2};
        // The HTML is read back through a document, so the checks are made on the font that rich
        // text arrives at and not on the wording of the tags.
        QTextDocument document;
        document.setDefaultFont(around);
        // The code stands inside bold text, so its run has to carry the code face and the bold
        // weight together.
        document.setHtml(MarkdownText::html(InlineText::render(QStringLiteral("fix **`open()`**")),
                                            style, &links));
        QStringList codeRuns;
        // A fragment is a stretch of text with one format. If "open()" were split over several,
        // none of them would equal it and codeRuns would stay empty.
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            for (auto run = block.begin(); !run.atEnd(); ++run) {
                const QTextFragment fragment = run.fragment();
                if (fragment.text() != QStringLiteral("open()"))
                    continue;
                codeRuns.append(fragment.text());
                const QFont font = fragment.charFormat().font();
                // Named by its family, so that rich text finds the same face on any machine.
                EXPECT_EQ(font.families().value(0, font.family()), Theme::codeFamily());
                // QFontInfo names the family really found on the machine, so this compares the
                // faces as drawn and not as asked for.
                EXPECT_EQ(QFontInfo(font).family(),
                          QFontInfo(codeBlock.codeLabel()->font()).family());
                EXPECT_EQ(font.pixelSize(), around.pixelSize());
                EXPECT_TRUE(font.bold());
                // Its letters take the face's own advances, nothing spread between them.
                QFont face = Theme::code(around.pixelSize(), QFont::Bold);
                // Set again in pixels, so that both widths are measured at one size.
                face.setPixelSize(around.pixelSize());
                EXPECT_NEAR(QFontMetricsF(font).horizontalAdvance(fragment.text()),
                            QFontMetricsF(face).horizontalAdvance(fragment.text()), 0.5);
            }
        }
        // Without this check the test would also pass when no fragment matched and the checks in
        // the loop never ran.
        EXPECT_EQ(codeRuns, QStringList{"open()"});
    }
}

TEST(MarkdownViewTest, OnlyWebAndMailLinksOpenAndTheTargetIsTheTooltip) {
    LinkSink sink;
    // The schemes that must not open get a handler too: a file or quorb link opened by mistake
    // would land in the sink and raise its count above 2.
    const QStringList schemes{"http", "https", "mailto", "file", "quorb"};
    for (const QString& scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &sink, "open");
    const QString text = QStringLiteral("[w](https://a.example/?q=<x>&y) [f](file:///etc/passwd) "
                                        "[c](quorb://x) [m](mailto:a@b.example)");
    MarkdownText label(InlineText::render(text), {Theme::standard().body, Qt::white, Qt::red, 2});
    ASSERT_EQ(label.links().size(), 4);
    // The signal carries a link's position in links() as text, "0" to "3", and not its address;
    // the label finds the target from that.
    for (int i = 0; i < 4; ++i)
        emit label.linkActivated(QString::number(i));
    // The handlers belong to the whole process while the sink is a local object, so they are taken
    // off here, before the assertion that follows can leave the test.
    for (const QString& scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
    ASSERT_EQ(sink.opened.size(), 2);
    EXPECT_EQ(sink.opened[0].scheme(), QStringLiteral("https"));
    EXPECT_EQ(sink.opened[1].scheme(), QStringLiteral("mailto"));

    emit label.linkHovered(QStringLiteral("0"));
    // The tooltip is rich text, so the angle brackets and the ampersand of the address have to be
    // escaped to be read as they stand.
    EXPECT_EQ(label.toolTip(), QStringLiteral("<qt>https://a.example/?q=&lt;x&gt;&amp;y</qt>"));
    emit label.linkHovered(QString());
    EXPECT_TRUE(label.toolTip().isEmpty());
}

TEST(MarkdownViewTest, CopyPutsExactlyTheCodeOnTheClipboardAndShowsCopiedForAWhile) {
    // Leading spaces, a tab, a quote, an ampersand and a last line break are what trimming or
    // escaping would change.
    const QString code = QStringLiteral("  indented()\n\tx = \"&\"\n");
    CodeBlock block(code, QString(), Theme::standard());
    // Shortened so that the test soon sees the button go back to "Copy".
    block.setCopiedDuration(30);
    EXPECT_EQ(block.copyButton()->text(), QStringLiteral("Copy"));
    EXPECT_EQ(block.copyButton()->toolTip(), QStringLiteral("Copy the code"));
    // A known text goes onto the clipboard first, so that what an earlier test left there cannot
    // pass for the copy.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    block.copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), code);
    EXPECT_TRUE(block.copied());
    EXPECT_EQ(block.copyButton()->text(), QStringLiteral("Copied"));
    EXPECT_TRUE(spinUntil([&] { return !block.copied(); }));
    EXPECT_EQ(block.copyButton()->text(), QStringLiteral("Copy"));
}

TEST(MarkdownViewTest, CodeLabelNamesTheLanguageOrCode) {
    for (const auto& [lang, label] : {std::pair{"", "code"}, std::pair{"rust", "rust"}}) {
        CodeBlock block(QStringLiteral("x"), QString::fromUtf8(lang), Theme::standard());
        // The name is looked for among all the labels of the block, so the test does not depend on
        // which of them carries it.
        QStringList texts;
        for (QLabel* l : block.findChildren<QLabel*>())
            texts << l->text();
        EXPECT_TRUE(texts.contains(QString::fromUtf8(label))) << lang;
    }
}

TEST(MarkdownViewTest, TableIsOneGridUnderAHeaderLineAndScrollsInsteadOfWidening) {
    // The second row has only two of the three cells, and its first is 400 letters with no place
    // to break, which makes the grid wider than the 200 the table is given.
    const QList<QStringList> rows{{"A", "**B**", "[site](https://a.example/x)"},
                                  {QString(400, u'x'), "y"}};
    TableBlock table(rows, Theme::standard());
    const TableGrid* grid = table.content();
    // The cells are painted: no widget of their own.
    EXPECT_TRUE(grid->findChildren<QWidget*>().isEmpty());
    // Columns 14 apart from 2 in; the header, 5, its line, 5, the next row.
    EXPECT_EQ(grid->cellRect(0, 0).left(), 2);
    // Measured from the cell with the 400 letters, the widest in column 0, because a column begins
    // after the widest cell before it.
    EXPECT_GE(grid->cellRect(0, 1).left(), grid->cellRect(1, 0).right() + 14);
    EXPECT_EQ(grid->cellRect(0, 0).top(), 6);
    EXPECT_EQ(grid->lineTop(), grid->cellRect(0, 0).bottom() + 5);
    // The 1 is the thickness of the line: with the line at y, the next row begins at y + 6.
    EXPECT_EQ(grid->cellRect(1, 0).top(), grid->lineTop() + 1 + 5);
    // A shorter row leaves its last column empty.
    EXPECT_TRUE(grid->cellRect(1, 2).isNull());
    // Links keep the text's colour but still lead somewhere; plain text does not.
    EXPECT_EQ(grid->linkAt(grid->cellRect(0, 2).center()), QStringLiteral("https://a.example/x"));
    EXPECT_TRUE(grid->linkAt(grid->cellRect(0, 1).center()).isEmpty());
    // The name holds the text without its marks, with tabs between cells and a line break between
    // rows, so the bold B reads as a plain B.
    EXPECT_EQ(grid->accessibleName(),
              QStringLiteral("A\tB\tsite\n") + QString(400, u'x') + QStringLiteral("\ty"));
    table.resize(200, table.sizeHint().height());
    // The table can shrink to 200 while the grid inside goes on asking for its full width, which
    // is what leaves something to scroll.
    EXPECT_LE(table.minimumSizeHint().width(), 200);
    EXPECT_GT(grid->sizeHint().width(), 200);
}

// Agent output is outside text: whatever a message holds, it makes a bounded number of views
// and draws a bounded amount of text.
TEST(MarkdownViewTest, AHostileTextMakesBoundedViewsAndCopyKeepsAllTheCode) {
    const QString fences = QStringLiteral("```\nx\n```\n").repeated(5000);
    MarkdownView view(fences, Theme::standard());
    // Each small fence weighs codeWeight, so maxWeight / codeWeight of them get a view; the one
    // more is the closing "…".
    EXPECT_EQ(view.blockViews().size(), MDShown::maxWeight / MDShown::codeWeight + 1);
    EXPECT_EQ(view.blocks().last(), MD::paragraph(QStringLiteral("…")));

    // A table past its bounds is code; a line of code shows its beginning but copies whole.
    const QString wide = QStringLiteral("|") + QStringLiteral("cell|").repeated(5000);
    view.setText(wide + QStringLiteral("\n\n```\n") + QString(50000, u'q') +
                 QStringLiteral("\n```"));
    ASSERT_EQ(view.blockViews().size(), 2);
    auto* table = qobject_cast<CodeBlock*>(view.blockViews()[0]);
    auto* code = qobject_cast<CodeBlock*>(view.blockViews()[1]);
    // qobject_cast gives null for a widget of another class, and both pointers are read from next.
    ASSERT_TRUE(table && code);
    EXPECT_EQ(table->code(), wide);
    EXPECT_EQ(code->shownCode(), QString(MDShown::maxLineChars, u'q') + QStringLiteral("…"));
    code->copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QString(50000, u'q'));

    // A table past the room for tables shows its first rows, then "…".
    QString longCells;
    for (int r = 0; r < 31; ++r)
        longCells += u'|' + QStringList(62, QString(100, u'c')).join(u'|') + QStringLiteral("|\n");
    // A row holds 62 cells of 100 letters, 6200 in all, so this is the number of whole rows within
    // the bound. Index 61 below is the last column.
    const int rowsThatFit = int(MDShown::maxTableChars / (62 * 100));
    view.setText(longCells + QStringLiteral("after"));
    // The word "after" gets no view of its own: once the table is cut, the "…" is the last block.
    ASSERT_EQ(view.blockViews().size(), 2);
    auto* grid = qobject_cast<TableBlock*>(view.blockViews()[0]);
    ASSERT_TRUE(grid);
    EXPECT_FALSE(grid->content()->cellRect(rowsThatFit - 1, 61).isNull());
    EXPECT_TRUE(grid->content()->cellRect(rowsThatFit, 0).isNull());
    EXPECT_EQ(view.blocks().last(), MD::paragraph(QStringLiteral("…")));

    // When not even the header fits, the first rows show all the same, their cells cut.
    longCells.replace(QString(100, u'c'), QString(500, u'c'));
    view.setText(longCells + QStringLiteral("after"));
    // value(0) gives null when there are no views, which the assertion then reports.
    grid = qobject_cast<TableBlock*>(view.blockViews().value(0));
    ASSERT_TRUE(grid);
    EXPECT_FALSE(grid->content()->cellRect(MDShown::minTableRows - 1, 61).isNull());
    EXPECT_TRUE(grid->content()->cellRect(MDShown::minTableRows, 0).isNull());
    // Given the full height it needs at 700, so that the picture holds the whole view.
    view.resize(700, view.heightForWidth(700));
    quorb::test::saveToGallery(view.grab().toImage(), QStringLiteral("desk-table-of-long-cells"));
}

// Past a bound, styled spans show as plain text: in a text of thousands of code spans, each
// would be a run of its own to lay out. Every word still shows.
TEST(MarkdownViewTest, SpansPastTheBoundShowPlain) {
    // The backticks pair up, each pair closing round one "a " and leaving the next one plain, so
    // 2000 marks can make up to 1000 spans in 6000 characters.
    const QString spans = QStringLiteral("`a ").repeated(2000); // within the bound on characters
    MarkdownView view(spans + QStringLiteral("\n\n`b` and **c**"), Theme::standard());
    const QList<MarkdownText*> texts = view.findChildren<MarkdownText*>();
    ASSERT_EQ(texts.size(), 2);
    // Counts spans by what they leave in the HTML: a font family for code, a bold tag for bold.
    // The two can be added up because no span here is both.
    const auto styled = [](const MarkdownText* text) {
        return text->text().count(QStringLiteral("font-family")) +
               text->text().count(QStringLiteral("<b>"));
    };
    EXPECT_EQ(styled(texts[0]), MDShown::maxSpans);
    // The bound is for the view as a whole: the first paragraph has used it up, so the second gets
    // no styled span at all.
    EXPECT_EQ(styled(texts[1]), 0);
    for (qsizetype b = 0; b < 2; ++b) {
        QTextDocument shown;
        shown.setHtml(texts[b]->text());
        // Compared with the parsed text, in which the marks of real spans are already gone, and
        // not with the source.
        EXPECT_EQ(shown.toPlainText(), MDCache::inlineText(view.blocks()[b].text).text);
    }
}

TEST(MarkdownViewTest, GalleryGrab) {
    MarkdownView view(QString::fromUtf8(everyBlock), Theme::standard());
    QWidget frame;
    frame.setAutoFillBackground(true);
    QPalette pal = frame.palette();
    pal.setColor(QPalette::Window, Theme::standard().raised);
    frame.setPalette(pal);
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->addWidget(&view);
    // The height includes the layout's margins. Of the 460 in width, 14 go on each side, which
    // leaves 432 for the view.
    frame.resize(460, layout->heightForWidth(460));
    frame.show();
    // Lets the pending layout and show events run before any geometry is read.
    QCoreApplication::processEvents();
    // The height given for a width is the height the blocks take at that width.
    EXPECT_NEAR(view.blockViews().back()->geometry().bottom() + 1,
                view.heightForWidth(view.width()), 2);
    const QImage image = frame.grab().toImage();
    EXPECT_FALSE(image.isNull());
    // A picture is saved only when the environment names a folder; otherwise the test ends with
    // checking the grab.
    const QString dir = qEnvironmentVariable("QUORB_GALLERY_DIR");
    if (!dir.isEmpty())
        image.save(QDir(dir).filePath(QStringLiteral("markdown-view.png")));
    // addWidget() made the frame the view's parent. The frame is declared later and so destroyed
    // first, and it would delete its child, which lives on the stack; the view is therefore taken
    // out again.
    layout->removeWidget(&view);
    view.setParent(nullptr);
}

} // namespace

#include "MarkdownViewTest.moc"
