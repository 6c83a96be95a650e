// A friend's message of a megabyte, as the service delivers it to the open thread: every place
// that shows it (its row, the row's name for a screen reader, the conversation list's preview, a
// reply's quote and the reply banner) shows a bounded beginning of it, while the model keeps it
// whole and Copy takes all of it.
#include "ViewFixture.h"

#include "ConversationRow.h"
#include "ElidedLabel.h"
#include "Gallery.h"
#include "Inbox.h"
#include "MessageRow.h"
#include "MessageText.h"
#include "TextBound.h"
#include "ThreadList.h"
#include "ThreadPane.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QTextLayout>

using namespace quorb;
using namespace quorb::messages;
using quorb::messages::test::ViewFixture;

namespace {

class LongMessageTest : public ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        social().befriend("ada", "bea");
        chat = social().conversation("ada", "bea");
        social().post(chat, "ada", QStringLiteral("shall we play?"));
        makeView();
        view->show();
        ASSERT_TRUE(cycles(1));
        model().setOpen(chat);
        ASSERT_TRUE(quorb::test::spinUntil([&] { return !model().shown(chat).isEmpty(); }));
    }

    // Bea's `body` arrives in the open thread; its row.
    MessageRow* arrive(const QString& body) {
        const QString id = social().post(chat, "bea", body).value("id").toString();
        if (!cycles(1))
            return nullptr;
        view->pane()->refresh();
        return view->pane()->list()->row(id);
    }

    QString chat;
};

// The reply quote of a row, as its label holds it.
QString quoteOf(const MessageRow& row) {
    for (const QLabel* label : row.findChildren<QLabel*>()) {
        const auto* quote = dynamic_cast<const ElidedLabel*>(label);
        if (quote && quote->fullText().startsWith(QStringLiteral("↳ ")))
            return quote->fullText();
    }
    return {};
}

} // namespace

TEST_F(LongMessageTest, ItsRowShowsABoundedBeginningAndCopiesTheWhole) {
    const QString huge(1 << 20, u'x');
    MessageRow* row = arrive(huge + QStringLiteral(" and some words after it"));
    ASSERT_NE(row, nullptr);
    const QString body = huge + QStringLiteral(" and some words after it");
    const QString shown = TextBound::cut(body);
    ASSERT_LE(shown.size(), TextBound::maxChars + 1);

    // The model keeps every character; the row lays out and names only what it shows.
    ASSERT_EQ(model().shown(chat).last().body, body);
    MessageText* words = row->textLabel();
    EXPECT_EQ(words->text(), shown);
    EXPECT_EQ(words->accessibleName(), shown);
    EXPECT_EQ(row->accessibleName(), QStringLiteral("bea: ") + shown);

    // Copy, and a selection through the "…", take the whole message.
    const auto items = row->menuItems();
    ASSERT_EQ(items.size(), 2);
    ASSERT_EQ(items[1].title, QStringLiteral("Copy"));
    items[1].action();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), body);
    words->selectAll();
    EXPECT_EQ(words->selectedText(), body);

    // The conversation list and the reply banner show one line of it, cut.
    const QString line = TextBound::cut(body, TextBound::maxLineChars);
    ASSERT_TRUE(line.endsWith(QStringLiteral("…")));
    const QList<ConversationRow*> conversations = view->findChildren<ConversationRow*>();
    ASSERT_EQ(conversations.size(), 1);
    EXPECT_TRUE(conversations[0]->accessibleName().startsWith(QStringLiteral("bea, ") + line));
    EXPECT_LE(conversations[0]->accessibleName().size(), line.size() + 20);
    items[0].action(); // Reply
    view->pane()->refresh();
    EXPECT_EQ(view->pane()->replyText()->fullText(), QStringLiteral("↳ replying to bea: ") + line);
    quorb::test::saveToGallery(view->grab().toImage(), QStringLiteral("messages-long-message"));
}

TEST_F(LongMessageTest, AReplysLongQuoteIsCutOnItsLine) {
    const QString huge(1 << 20, u'q');
    const QString body = QStringLiteral("↳ Ada: ") + huge + QStringLiteral("\nsure");
    MessageRow* row = arrive(body);
    ASSERT_NE(row, nullptr);
    const QString quote = TextBound::cut(QStringLiteral("Ada: ") + huge, TextBound::maxLineChars);
    EXPECT_EQ(quoteOf(*row), QStringLiteral("↳ ") + quote);
    EXPECT_EQ(row->textLabel()->text(), QStringLiteral("sure"));
    EXPECT_EQ(row->accessibleName(), QStringLiteral("bea: sure, replying to ") + quote);
    EXPECT_EQ(MessageRow::copyText(model().shown(chat).last()), QStringLiteral("sure"));
}

// Words longer than a line are broken where the text layout itself would break them, line for
// line, while each line costs only its own length.
TEST(MessageTextWrap, LongWordsBreakWhereWordWrappingBreaksThem) {
    const QString texts[] = {
        QString(3000, u'x'),
        QStringLiteral("see ") + QString(300, u'a') + QStringLiteral(" then more words and more"),
        QStringLiteral("https://quorb.example/") + QString(500, u'p') +
            QStringLiteral("?q=1 and words after it"),
        QString(100, u'y') + u' ' + QString(70, u'z') + QStringLiteral(" tail ") +
            QString(65, u'w') + QStringLiteral("  x"),
        QStringLiteral("\U0001F3B2").repeated(200) + QStringLiteral(" dice"),
        QStringLiteral("漢字かな混じり文").repeated(60),
    };
    QTextOption wrapping(Qt::AlignLeft);
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString& text : texts) {
        MessageText words;
        words.setFont(Theme::standard().body);
        words.setText(text);
        for (const int width : {32, 96, 200, 560}) {
            SCOPED_TRACE(QStringLiteral("%1… at %2").arg(text.left(12)).arg(width).toStdString());
            words.resize(width, words.heightForWidth(width));
            // Where each character lies when the text layout breaks the lines itself.
            QTextLayout layout(text, words.font());
            layout.setTextOption(wrapping);
            layout.beginLayout();
            qreal y = 0;
            QList<QPointF> expected;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                line.setPosition(QPointF(0, y));
                y += line.height();
                for (int i = line.textStart(); i < line.textStart() + line.textLength(); ++i) {
                    if (!text[i].isSpace() && !text[i].isLowSurrogate())
                        expected.append(QPointF(line.cursorToX(i), line.y()));
                }
            }
            layout.endLayout();
            QList<QPointF> shown;
            for (const QRectF& glyph : words.glyphRects())
                shown.append(QPointF(glyph.left(), glyph.top()));
            ASSERT_EQ(shown.size(), expected.size());
            for (qsizetype i = 0; i < shown.size(); ++i)
                ASSERT_EQ(shown[i], expected[i]) << "character " << i;
        }
    }
}
