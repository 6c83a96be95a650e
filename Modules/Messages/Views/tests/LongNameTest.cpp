// Friends' display names of a megabyte without a space, as the service gives them: every place of
// the Messages screen that shows a name (a request card and its buttons, the conversation and
// friends lists, the thread's header, the composer's placeholder, the typing line, a message's
// row, the reply banner, and what a screen reader hears of each) shows its first line, cut to one
// line's worth, and the list column keeps its width.
#include "ViewFixture.h"

#include "ActionCard.h"
#include "ComposerField.h"
#include "ConversationRow.h"
#include "ElidedLabel.h"
#include "FriendRow.h"
#include "Gallery.h"
#include "MessageRow.h"
#include "TextBound.h"
#include "TextsInside.h"
#include "ThreadList.h"
#include "ThreadPane.h"

#include <QAbstractButton>

using namespace quorb;
using namespace quorb::messages;
using quorb::messages::test::ViewFixture;

using LongNameTest = ViewFixture;

namespace {

// What the typing line says each time it shows (it goes again at its expiry, which the test's
// clock reaches at once).
class TypingWatch : public QObject {
public:
    QStringList shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ShowToParent)
            shown << static_cast<ElidedLabel*>(watched)->fullText();
        return false;
    }
};

} // namespace

TEST_F(LongNameTest, EveryPlaceShowsTheNamesFirstLineBounded) {
    const QString huge(1 << 20, u'n');
    const QString shown = TextBound::name(huge);
    ASSERT_EQ(shown, huge.left(TextBound::maxLineChars) + QStringLiteral("…"));
    // Bea's name runs on past its first line; Cyd's starts with a line end.
    social().setName("bea", huge + QStringLiteral("\nand a second line"));
    social().setName("cyd", QStringLiteral("\u2028") + huge);
    social().befriend("ada", "bea");
    social().request("cyd", "ada");
    const QString chat = social().conversation("ada", "bea");
    social().post(chat, "bea", QStringLiteral("hello"));
    makeView();
    view->show();
    ASSERT_TRUE(cycles(1));
    model().setOpen(chat);
    ASSERT_TRUE(quorb::test::spinUntil([&] { return !model().shown(chat).isEmpty(); }));
    TypingWatch typing;
    view->pane()->list()->typingLine()->installEventFilter(&typing);
    social().setTyping("ada", chat, (clock + 600) * 1000);
    model().wake();
    ASSERT_TRUE(cycles(1));
    model().setReplyingTo(model().shown(chat).constLast());
    view->refresh();
    ThreadPane* pane = view->pane();
    pane->refresh();
    QCoreApplication::processEvents();

    // The list column.
    auto* card = qobject_cast<ActionCard*>(view->row("in:cyd"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->title()->fullText(), shown);
    QStringList buttons;
    for (const QAbstractButton* button : card->findChildren<QAbstractButton*>())
        buttons << button->accessibleName();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Accept %1's request").arg(shown),
                                    QStringLiteral("Decline %1's request").arg(shown)}));
    auto* conversation = qobject_cast<ConversationRow*>(view->row("conv:" + chat));
    ASSERT_NE(conversation, nullptr);
    EXPECT_EQ(conversation->nameLabel()->fullText(), shown);
    EXPECT_EQ(conversation->accessibleName().toStdString(),
              (shown + QStringLiteral(", hello, 1 unread")).toStdString());
    auto* friendRow = qobject_cast<FriendRow*>(view->row("friend:bea"));
    ASSERT_NE(friendRow, nullptr);
    EXPECT_EQ(friendRow->nameLabel()->fullText(), shown);
    EXPECT_EQ(friendRow->accessibleName(),
              QStringLiteral("Message ") + shown + QStringLiteral(", offline"));
    for (QWidget* row : {static_cast<QWidget*>(card), static_cast<QWidget*>(conversation),
                         static_cast<QWidget*>(friendRow)}) {
        EXPECT_LE(row->mapTo(view.get(), QPoint(row->width(), 0)).x(), MessagesView::columnWidth);
        quorb::test::expectTextsInside(*view, *row);
    }

    // The thread.
    EXPECT_EQ(static_cast<ElidedLabel*>(pane->title())->fullText(), shown);
    EXPECT_EQ(pane->list()->view()->accessibleName(), QStringLiteral("Conversation with ") + shown);
    EXPECT_EQ(pane->field()->placeholder(), QStringLiteral("Message ") + shown);
    EXPECT_EQ(pane->field()->accessibleName(), QStringLiteral("Message ") + shown);
    EXPECT_EQ(typing.shown,
              QStringList{QStringLiteral("✻ ") + shown + QStringLiteral(" is typing…")});
    MessageRow* row = pane->list()->row(model().shown(chat).constLast().key());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->data().name, shown);
    EXPECT_EQ(row->accessibleName(), shown + QStringLiteral(": hello"));
    EXPECT_EQ(pane->replyText()->fullText(),
              QStringLiteral("↳ replying to ") + shown + QStringLiteral(": hello"));
    quorb::test::expectTextsInside(*pane, *pane);
    quorb::test::saveToGallery(view->grab().toImage(), QStringLiteral("messages-long-names"));
}
