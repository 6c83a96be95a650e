/*
 * Follows the Messages screen through the states a user sees: sections coming and going, cards and
 * their buttons, the connection label, drafts, selection and routed links. The tests change the
 * social service or script a reply, then run a cycle so that the model fetches the change and the
 * view shows it; after the first cycle, wake() comes before the next one. Clicks on rows act at
 * once and need no cycle. Rows are found by keys made of a prefix and an id, such as "in:cy" or
 * "conv:" with the conversation's id.
 */
#include "ViewFixture.h"

#include "Accessibility.h"
#include "ActionCard.h"
#include "ComposerField.h"
#include "ConversationRow.h"
#include "ElidedLabel.h"
#include "FriendRow.h"
#include "StandInReply.h"
#include "Status.h"
#include "ThreadPane.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace quorb;
using namespace quorb::messages;
using quorb::messages::test::ViewFixture;
using quorb::standin::Reply;

namespace {

// The text drawn on the buttons, in the card's order; the longer names for screen readers are
// separate from it.
QStringList titles(const ActionCard* card) {
    QStringList out;
    for (const QPushButton* button : card->buttons())
        out.append(button->text());
    return out;
}

// Builds an invitation in the service's form, always from Bea. The id ends up in the row's key, so
// "n1" is found as "invite:n1", and the kind decides which buttons the card gets.
QJsonObject invite(const QString& id, const QString& kind) {
    return {{"id", id},
            {"kind", kind},
            {"game", "go"},
            {"title", "Go"},
            {"url", "/play/go/"},
            {"sender", QJsonObject{{"username", "bea"}, {"name", "Bea"}}},
            {"at", 0}};
}

} // namespace

using MessagesViewTest = ViewFixture;

// Grows one account's data from nothing to all four sections. Sections without content are left
// out, except Friends, which stays and shows a line of text in place of its rows.
TEST_F(MessagesViewTest, SectionsAppearByWhatThereIs) {
    makeView();
    // Before the first load: only Friends, with "…".
    EXPECT_EQ(view->sections(), QStringList{"Friends"});
    ASSERT_NE(view->friendsLine(), nullptr);
    EXPECT_EQ(view->friendsLine()->text(), "…");
    EXPECT_EQ(view->emptyLine()->text(), "Loading messages…");

    ASSERT_TRUE(cycles(1));
    EXPECT_EQ(view->sections(), QStringList{"Friends"});
    EXPECT_EQ(view->friendsLine()->text(), "No friends yet. Add them on quorb.example.");
    EXPECT_EQ(view->emptyLine()->text(), "Pick a conversation or a friend.");

    // One outgoing request alone: the title and a single Cancel card.
    social().request("ada", "cy");
    // The service has changed but the view has not yet heard of it; the request shows up with the
    // next cycle.
    model().wake();
    ASSERT_TRUE(cycles(1));
    EXPECT_EQ(view->sections(), (QStringList{"Requests", "Friends"}));
    auto* card = qobject_cast<ActionCard*>(view->row("out:cy"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->subtitle()->text(), "Request sent");
    EXPECT_EQ(titles(card), QStringList{"Cancel"});

    social().befriend("ada", "bea");
    const QString chat = social().conversation("ada", "bea");
    social().post(chat, "bea", "hi");
    social().addInvite("ada", invite("n1", "play.challenge"));
    model().wake();
    ASSERT_TRUE(cycles(1));
    EXPECT_EQ(view->sections(), (QStringList{"Requests", "Invites", "Conversations", "Friends"}));
    // The line exists only while there are no friend rows, so it is null from the first friend on.
    EXPECT_EQ(view->friendsLine(), nullptr);
    ASSERT_NE(qobject_cast<FriendRow*>(view->row("friend:bea")), nullptr);
    EXPECT_EQ(view->row("friend:bea")->accessibleName(), "Message bea, offline");
    auto* row = qobject_cast<ConversationRow*>(view->row("conv:" + chat));
    ASSERT_NE(row, nullptr);
    // The row's spoken name joins the peer's name, the last message and the unread count: bea's
    // one post "hi", not yet read by ada, gives "bea, hi, 1 unread".
    EXPECT_EQ(row->accessibleName(), "bea, hi, 1 unread");
}

// A result has nothing to accept, so its card offers Open and Dismiss; the challenge and the party
// get Accept and Decline.
TEST_F(MessagesViewTest, InvitationButtonsByKind) {
    social().addInvite("ada", invite("n1", "play.challenge"));
    social().addInvite("ada", invite("n2", "play.result"));
    social().addInvite("ada", invite("n3", "play.party"));
    makeView();
    ASSERT_TRUE(cycles(1));
    const std::pair<const char*, QStringList> expected[] = {
        {"invite:n1", {"Accept", "Decline"}},
        {"invite:n2", {"Open", "Dismiss"}},
        {"invite:n3", {"Accept", "Decline"}},
    };
    for (const auto& [key, buttons] : expected) {
        auto* card = qobject_cast<ActionCard*>(view->row(key));
        ASSERT_NE(card, nullptr) << key;
        EXPECT_EQ(titles(card), buttons) << key;
        EXPECT_EQ(card->title()->text(), "Bea");
    }
}

// While one request is being answered, both buttons of its card are disabled, so it can't be
// answered twice; another person's card stays usable.
TEST_F(MessagesViewTest, ABusyKeyDisablesItsCard) {
    social().request("cy", "ada");
    social().request("dee", "ada");
    makeView();
    ASSERT_TRUE(cycles(1));
    auto* cy = qobject_cast<ActionCard*>(view->row("in:cy"));
    auto* dee = qobject_cast<ActionCard*>(view->row("in:dee"));
    ASSERT_TRUE(cy && dee);
    EXPECT_EQ(titles(cy), (QStringList{"Accept", "Decline"}));
    EXPECT_EQ(cy->subtitle()->text(), "Wants to be friends");
    // The reply is held back so that the busy state lasts long enough to be looked at.
    standIn.script("POST", "account/api/friends/accept", Reply::json(QJsonObject()).after(300));
    cy->buttons()[0]->click();
    // The busy key names the request, "request:cy", and differs from the row's key, "in:cy".
    ASSERT_TRUE(model().busy().contains("request:cy"));
    // Brings the buttons up to date now, before the delayed reply can end the busy state.
    view->refresh();
    for (const QPushButton* button : cy->buttons())
        EXPECT_FALSE(button->isEnabled());
    for (const QPushButton* button : dee->buttons())
        EXPECT_TRUE(button->isEnabled());
    ASSERT_TRUE(quorb::test::spinUntil([&] { return model().busy().isEmpty(); }));
    EXPECT_EQ(standIn.requests("account/api/friends/accept").size(), 1);
}

TEST_F(MessagesViewTest, ToolbarConnectingOnlineReconnecting) {
    makeView();
    EXPECT_EQ(view->status()->label(), "connecting");
    EXPECT_FALSE(view->status()->isActive());
    ASSERT_TRUE(cycles(1));
    EXPECT_EQ(view->status()->label(), "online");
    // The failure is scripted for one request: the next cycle meets it and the one after succeeds.
    standIn.script("GET", "social/api/events", Reply::error(500, "oops", "Down."), 1);
    model().wake();
    ASSERT_TRUE(cycles(1));
    // A failed cycle does not undo the first load, and the label then says "reconnecting", not
    // "connecting".
    EXPECT_TRUE(model().loaded());
    EXPECT_EQ(view->status()->label(), "reconnecting");
    ASSERT_TRUE(cycles(1));
    EXPECT_EQ(view->status()->label(), "online");
}

// Two levels are checked: the text kept for each conversation, and the shared drafts flag, which
// tells only of the open conversation while the screen is shown. So with "for bea" kept for the
// first one, opening the second, which has no text, lowers the flag, and going back raises it
// again.
TEST_F(MessagesViewTest, DraftsStayWithTheirConversations) {
    social().befriend("ada", "bea");
    social().befriend("ada", "cy");
    const QString a = social().conversation("ada", "bea");
    const QString b = social().conversation("ada", "cy");
    makeView();
    view->show();
    ASSERT_TRUE(cycles(1));
    qobject_cast<ConversationRow*>(view->row("conv:" + a))->click();
    ASSERT_NE(view->pane(), nullptr);
    EXPECT_EQ(view->pane()->conversationId(), a);
    QTest::keyClicks(view->pane()->field(), "for bea");
    EXPECT_EQ(view->draft(), "for bea");
    EXPECT_TRUE(drafts.hasDraft());

    qobject_cast<ConversationRow*>(view->row("conv:" + b))->click();
    EXPECT_EQ(view->pane()->conversationId(), b);
    EXPECT_EQ(view->draft(), "");
    // The field is checked besides the stored draft, since text left over from the other
    // conversation could otherwise be sent to the wrong person.
    EXPECT_EQ(view->pane()->field()->toPlainText(), "");
    EXPECT_FALSE(drafts.hasDraft());

    qobject_cast<ConversationRow*>(view->row("conv:" + a))->click();
    EXPECT_EQ(view->draft(), "for bea");
    EXPECT_EQ(view->pane()->field()->toPlainText(), "for bea");
    EXPECT_TRUE(view->composing());
    EXPECT_TRUE(drafts.hasDraft());

    // Hiding the screen lowers the shared flag; the saved text stays.
    view->hide();
    EXPECT_FALSE(drafts.hasDraft());
    EXPECT_EQ(view->drafts().value(b), "");
}

// To a screen reader the conversations are items of a list, the open one selected.
TEST_F(MessagesViewTest, TheOpenConversationReadsAsSelected) {
    Accessibility::install();
    social().befriend("ada", "bea");
    social().befriend("ada", "cy");
    const QString a = social().conversation("ada", "bea");
    const QString b = social().conversation("ada", "cy");
    makeView();
    view->show();
    ASSERT_TRUE(cycles(1));
    // Looks the row and its interface up anew at each call, so no pointer is kept across a click
    // that may change the list.
    const auto selected = [&](const QString& id) {
        QAccessibleInterface* item = QAccessible::queryAccessibleInterface(view->row("conv:" + id));
        EXPECT_EQ(item->role(), QAccessible::ListItem);
        return item->state().selected;
    };
    // Loading the list opens nothing by itself, so no row is selected yet.
    EXPECT_FALSE(selected(a));
    EXPECT_FALSE(selected(b));
    qobject_cast<ConversationRow*>(view->row("conv:" + a))->click();
    EXPECT_TRUE(selected(a));
    EXPECT_FALSE(selected(b));
    qobject_cast<ConversationRow*>(view->row("conv:" + b))->click();
    EXPECT_FALSE(selected(a));
    EXPECT_TRUE(selected(b));
}

TEST_F(MessagesViewTest, RoutedConversationsOpenWhenShown) {
    social().befriend("ada", "bea");
    const QString a = social().conversation("ada", "bea");
    // Routed before the screen exists: opened when it is shown.
    route.open(QUrl("https://quorb.example/messages?conversation=" + a));
    makeView();
    ASSERT_TRUE(cycles(1));
    // The conversation is loaded by now, but the view has not been shown, so the route still
    // waits.
    EXPECT_FALSE(model().open());
    view->show();
    // Showing the view takes the pending link and opens it at once, without another cycle.
    EXPECT_EQ(model().open(), a);
    EXPECT_FALSE(route.pending());

    // A link without a conversation leaves the open one and clears the pending value.
    route.open(QUrl("https://quorb.example/messages"));
    // The view is visible now, so the link is handled within open() itself.
    EXPECT_EQ(model().open(), a);
    EXPECT_FALSE(route.pending());
}
