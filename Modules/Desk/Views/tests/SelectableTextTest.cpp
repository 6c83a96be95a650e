#include "SelectableText.h"

#include "MarkdownText.h"
#include "Theme.h"

#include <QApplication>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

using namespace quorb;
using namespace quorb::desk;

namespace {

const Qt::TextInteractionFlags selectableFlags =
    Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse;

// A plain label set up as the text is, to hold it against.
void setUpLike(QLabel& label, const SelectableText& text) {
    label.setTextFormat(Qt::RichText);
    label.setWordWrap(text.wordWrap());
    label.setFont(text.font());
    label.setPalette(text.palette());
    label.setContentsMargins(text.contentsMargins());
    label.setText(text.text());
    label.setTextInteractionFlags(text.textInteractionFlags());
}

QImage selectableTextPicture(QWidget& widget, const QSize& size) {
    widget.resize(size);
    return widget.grab().toImage();
}

const char* const selectableTexts[] = {
    "Short",
    "A paragraph long enough to wrap over several lines at the narrow widths, with "
    "<b>bold</b>, <i>italic</i> and <code style=\"font-family:monospace\">code</code> in it.",
    "<div style=\"white-space:pre-wrap; line-height:20px;\">Kept  spaces\nand lines</div>",
    "<a href=\"0\" style=\"color:#e06040\">a link</a> then text",
};

} // namespace

// The text is measured and painted from its own document: it must read and look exactly like the
// label it stands in for.
TEST(SelectableTextTest, MeasuresAndPaintsExactlyAsALabel) {
    for (const char* html : selectableTexts) {
        for (const bool wrap : {true, false}) {
            SCOPED_TRACE(std::string(html) + (wrap ? " wrapped" : " unwrapped"));
            SelectableText text;
            text.setWordWrap(wrap);
            text.setFont(Theme::standard().body);
            QPalette palette = text.palette();
            palette.setColor(QPalette::WindowText, QColor(0x30, 0x40, 0x50));
            text.setPalette(palette);
            text.setContentsMargins(3, 4, 5, 6);
            text.setRichText(QString::fromUtf8(html));
            text.setTextInteractionFlags(selectableFlags);
            QLabel label;
            setUpLike(label, text);

            // At widths every word fits in: a longer word breaks, where a label lets it run on.
            if (wrap) {
                for (const int width : {100, 180, 420}) {
                    EXPECT_EQ(text.heightForWidth(width), label.heightForWidth(width)) << width;
                }
                for (const int width : {110, 240, 500}) {
                    const QSize size(width, label.heightForWidth(width));
                    EXPECT_EQ(selectableTextPicture(text, size), selectableTextPicture(label, size))
                        << width;
                }
            } else {
                EXPECT_EQ(text.sizeHint(), label.sizeHint());
                EXPECT_EQ(text.minimumSizeHint(), label.minimumSizeHint());
                const QSize size = label.sizeHint() + QSize(0, 10); // centred vertically
                EXPECT_EQ(selectableTextPicture(text, size), selectableTextPicture(label, size));
            }
        }
    }
}

TEST(SelectableTextTest, LaysOutOncePerWidthAndAgainOnlyForNewText) {
    SelectableText text;
    text.setWordWrap(true);
    text.setRichText(QStringLiteral("one two three four five six seven eight nine ten"));
    const int narrow = text.heightForWidth(60);
    EXPECT_EQ(text.layoutCount(), 1);
    EXPECT_EQ(text.heightForWidth(60), narrow);
    EXPECT_EQ(text.layoutCount(), 1);
    // Painted at the width it was measured at: nothing to lay out again.
    text.resize(60, narrow);
    (void)text.grab();
    EXPECT_EQ(text.layoutCount(), 1);

    text.setRichText(QStringLiteral("one"));
    EXPECT_LT(text.heightForWidth(60), narrow);
    EXPECT_EQ(text.layoutCount(), 2);
    text.setFont(QFont(text.font().family(), text.font().pointSize() * 2));
    EXPECT_GT(text.heightForWidth(60), 0);
    EXPECT_EQ(text.layoutCount(), 3);

    // Text set as on any label is noticed too.
    QLabel& label = text;
    label.setText(QStringLiteral("one two three four five six seven eight nine ten"));
    QLabel reference;
    setUpLike(reference, text);
    EXPECT_EQ(text.heightForWidth(100), reference.heightForWidth(100));
}

// A selection shows as the label shows it; without one, the label's look comes back.
TEST(SelectableTextTest, ASelectionPaintsAsTheLabelPaintsIt) {
    SelectableText text;
    text.setWordWrap(true);
    text.setFont(Theme::standard().body);
    text.setRichText(QStringLiteral("select some of this text"));
    text.setTextInteractionFlags(selectableFlags);
    QLabel label;
    setUpLike(label, text);
    const QSize size(300, label.heightForWidth(300));
    const QImage plain = selectableTextPicture(text, size);

    text.setSelection(0, 6);
    label.setSelection(0, 6);
    ASSERT_TRUE(text.hasSelectedText());
    const QImage selected = selectableTextPicture(text, size);
    EXPECT_NE(selected, plain);
    EXPECT_EQ(selected, selectableTextPicture(label, size));

    text.setSelection(0, 0);
    EXPECT_FALSE(text.hasSelectedText());
    EXPECT_EQ(selectableTextPicture(text, size), plain);
}

// A word longer than the line breaks where the line ends, in the text's own document and in the
// label's, which paints while the user works with the text: both lay it out and paint it alike.
TEST(SelectableTextTest, AWordLongerThanTheLineBreaksInBothDocumentsAlike) {
    SelectableText text;
    text.setWordWrap(true);
    text.setFont(Theme::standard().body);
    text.setContentsMargins(3, 4, 5, 6);
    text.setRichText(QStringLiteral("See ") + QString(400, u'x') + QStringLiteral(" <b>now</b>"));
    text.setTextInteractionFlags(selectableFlags);
    for (const int width : {90, 300}) {
        SCOPED_TRACE(width);
        const QSize size(width, text.heightForWidth(width));
        const QImage own = selectableTextPicture(text, size);
        EXPECT_LE(text.linesWidthAt(width), text.contentsRect().width());
        // The label paints itself under a style sheet.
        text.setStyleSheet(QStringLiteral("QLabel {}"));
        EXPECT_EQ(selectableTextPicture(text, size), own);
        EXPECT_EQ(text.QLabel::heightForWidth(width), size.height());
        text.setStyleSheet(QString());
    }
}

// A recycled block takes another text and style and then reads as a new one would.
TEST(SelectableTextTest, MarkdownTextTakesNewContentLikeANewOne) {
    const Theme& theme = Theme::standard();
    const MarkdownText::Style body{theme.body, theme.ink, theme.accentText, 2};
    const MarkdownText::Style heading{Theme::ctFont(17, 720, 100), theme.accentText, {}, 0};
    const InlineText first = InlineText::render(QStringLiteral("[one](https://a.example) **two**"));
    const InlineText second =
        InlineText::render(QStringLiteral("three [four](mailto:x@y.example)"));

    MarkdownText recycled(first, body);
    recycled.setToolTip(QStringLiteral("<qt>https://a.example</qt>")); // a link was hovered
    (void)recycled.heightForWidth(200);
    recycled.setContent(second, heading);
    const MarkdownText fresh(second, heading);
    EXPECT_EQ(recycled.text(), fresh.text());
    EXPECT_EQ(recycled.links(), fresh.links());
    EXPECT_EQ(recycled.font(), fresh.font());
    EXPECT_EQ(recycled.palette().color(QPalette::WindowText),
              fresh.palette().color(QPalette::WindowText));
    EXPECT_TRUE(recycled.toolTip().isEmpty());
    for (const int width : {80, 200, 600})
        EXPECT_EQ(recycled.heightForWidth(width), fresh.heightForWidth(width)) << width;
}
