#include "MessagesFixture.h"
#include "MessagesRoute.h"

#include <QJsonArray>

using namespace quorb;
using namespace quorb::messages;
using namespace quorb::messages::test;
using quorb::standin::Reply;
using quorb::standin::Request;

namespace {

class MessagesActions : public MessagesFixture {
protected:
    // Reads the commands the service recorded, so one that was answered by a scripted error is not
    // among them.
    QList<QJsonObject> marks(const QString& type) { return social().commands(type); }
    // Settles the tasks the model started on its own.
    void settle() {
        // The condition cannot come true, so this spins the event loop for the full time. It is
        // needed before a check that nothing more was sent, which has no event to wait for.
        quorb::test::spinUntil([] { return false; }, std::chrono::milliseconds(300));
    }
};

// The messages get ordinals 1, 2 and 3, the last one ada's own. That makes the two marks differ in
// how far they reach.
TEST_F(MessagesActions, DeliveredAndSeenAreSentOncePerNewMessage) {
    social().post(chat, "bea", "one");
    social().post(chat, "bea", "two");
    social().post(chat, "ada", "three");
    makeModel();
    model->setOpen(chat);
    // Set after the conversation is open, so an open conversation alone is not enough to send a
    // mark.
    active = false;
    ASSERT_TRUE(cycles(1).ok());
    EXPECT_TRUE(marks("delivered").isEmpty()); // in the background: nothing
    EXPECT_TRUE(marks("seen").isEmpty());

    active = true;
    ASSERT_TRUE(cycles(1).ok());
    ASSERT_EQ(marks("delivered").size(), 1);
    EXPECT_EQ(marks("delivered")[0].value("through").toInteger(), 2); // bea's last
    ASSERT_EQ(marks("seen").size(), 1);
    EXPECT_EQ(marks("seen")[0].value("through").toInteger(), 3); // my own last one too
    EXPECT_EQ(model->conversation(chat)->unread, 0);
    EXPECT_EQ(model->conversation(chat)->readThrough, 3);

    // Further cycles without a new message must not repeat the marks.
    ASSERT_TRUE(cycles(2).ok());
    EXPECT_EQ(marks("delivered").size(), 1);
    EXPECT_EQ(marks("seen").size(), 1);
}

TEST_F(MessagesActions, AFailedSeenWaitsForANewerMessage) {
    social().post(chat, "bea", "one");
    // Delivered and seen go to the same path, so an error scripted beforehand would hit whichever
    // came first. Scripting it on arrival of the seen request aims it at that one.
    QObject::connect(&standIn, &standin::ServiceStandIn::requestReceived, [this](const Request& r) {
        if (r.json().value("type") == "seen" && r.json().value("through") == 1)
            standIn.script("POST", "social/api/command", Reply::error(503, "busy", "Later."));
    });
    makeModel();
    model->setOpen(chat);
    ASSERT_TRUE(cycles(2).ok());
    EXPECT_EQ(marks("seen").size(), 0); // the failed one is not in the service's records
    // Two cycles have run, yet there is one seen request: the second cycle did not try again.
    EXPECT_EQ(standIn.requests("social/api/command").size(), 2); // delivered, the failed seen
    // A failed mark is not worth bothering the user, so no error is shown.
    EXPECT_FALSE(model->error());

    social().post(chat, "bea", "two");
    ASSERT_TRUE(cycles(1).ok());
    ASSERT_EQ(marks("seen").size(), 1);
    // Marks reach up to an ordinal, so this one covers the message whose mark failed as well.
    EXPECT_EQ(marks("seen")[0].value("through").toInteger(), 2);
}

// The interval is measured on the fixture's clock, so the test does not wait four real seconds.
TEST_F(MessagesActions, TypingIsSignalledAtMostEveryFourSeconds) {
    makeModel();
    model->setOpen(chat);
    ASSERT_TRUE(cycles(1).ok());
    model->typed("h");
    model->typed("he");
    model->typed("hel");
    // Still inside the interval, so "hell" sends nothing, and emptying the field sends nothing
    // either.
    clock += 3.9;
    model->typed("hell");
    model->typed("");
    settle();
    EXPECT_EQ(marks("typing").size(), 1);
    // Together with the 3.9 this reaches four seconds, the first moment when a new signal may go
    // out.
    clock += 0.1;
    model->typed("hello");
    settle();
    EXPECT_EQ(marks("typing").size(), 2);
    EXPECT_EQ(marks("typing")[1].value("active"), true);

    ASSERT_TRUE(model->send("hello"));
    settle();
    model->typed("n"); // right after a message: at once
    settle();
    const QList<QJsonObject> typing = marks("typing");
    ASSERT_EQ(typing.size(), 4);
    // Sending the message ended the typing, and it also reset the interval: the clock has not
    // moved since "hello".
    EXPECT_EQ(typing[2].value("active"), false);
    EXPECT_EQ(typing[3].value("active"), true);

    // The interval has long passed, so being in the background is what holds the signal back.
    active = false;
    clock += 10;
    model->typed("no");
    settle();
    EXPECT_EQ(marks("typing").size(), 4);
}

TEST_F(MessagesActions, ADoubleTapOnABusyKeyRunsOnce) {
    social().request("cy", "ada");
    makeModel();
    ASSERT_TRUE(cycles(1).ok());
    const SPerson cy = model->incoming().value(0);
    ASSERT_EQ(cy.username, "cy");
    // The delay keeps the first action under way while the other two are called.
    standIn.script("POST", "account/api/friends/accept", Reply::json(QJsonObject()).after(200));
    // The tasks are held and not awaited one by one, because they have to overlap.
    QCoro::Task<void> first = model->answerRequest(cy, true);
    EXPECT_TRUE(model->busy().contains("request:cy"));
    QCoro::Task<void> second = model->answerRequest(cy, true);
    // Accepting and cancelling share the key "request:cy", so a different action on the same
    // person is turned away as well.
    QCoro::Task<void> third = model->cancelRequest(cy);
    ASSERT_TRUE(quorb::test::spinUntil([&] { return model->busy().isEmpty(); }));
    EXPECT_EQ(standIn.requests("account/api/friends/accept").size(), 1);
    EXPECT_EQ(standIn.requests("account/api/friends/remove").size(), 0);
    // Minus infinity makes the next cycle due at once, so the lists soon show the change.
    EXPECT_EQ(model->due(), -std::numeric_limits<double>::infinity());
    EXPECT_FALSE(model->error());
}

TEST_F(MessagesActions, FriendActionFailuresShowTheirText) {
    makeModel();
    ASSERT_TRUE(cycles(1).ok());
    // Nobody named "zed" has asked, so the service itself refuses and its text is what the user
    // sees.
    await(model->answerRequest(SPerson{std::nullopt, "zed", ""}, false));
    EXPECT_EQ(model->error(), "That request is gone.");
    // A 401 is handled apart from other failures: it counts as signed out.
    standIn.script("POST", "account/api/friends/remove", Reply::error(401, "x", "y"));
    await(model->cancelRequest(SPerson{std::nullopt, "zed", ""}));
    EXPECT_EQ(signedOut, 1);
}

TEST_F(MessagesActions, AnInvitationGoneOnTheServiceCountsAsAnswered) {
    makeModel();
    ASSERT_TRUE(cycles(1).ok());
    // Counted beforehand, since the first cycle may already have asked for snapshots.
    const int snapshots = int(standIn.requests("social/api/snapshot").size());
    SInvite invite{"n9", SInvite::challengeKind, "go", "Go", "/play/go/?c=1", {}, {}, 0};
    await(model->answerInvite(invite, true));
    EXPECT_FALSE(model->error());
    // The model asks for a fresh snapshot right away, so the stale invitation can leave the list.
    EXPECT_EQ(standIn.requests("social/api/snapshot").size(), snapshots + 1);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(), standIn.origin() + "/play/go/?c=1");

    // The path starts with "/play/" but steps out of it, so accepting opens no page. Declining
    // opens none whatever the address.
    invite.url = "/play/../account/";
    await(model->answerInvite(invite, true));
    await(model->answerInvite(invite, false));
    EXPECT_EQ(opened.size(), 1);
}

// Three people, three outcomes: an existing conversation is opened, a friend without one gets it
// started, and a person without an id cannot be a peer.
TEST_F(MessagesActions, MessagingAFriendOpensOrStartsTheConversation) {
    makeModel();
    ASSERT_TRUE(cycles(1).ok());
    const SPerson bea = model->friends().value(0);
    await(model->message(bea));
    EXPECT_EQ(model->open(), chat);
    EXPECT_TRUE(marks("start").isEmpty());

    social().befriend("ada", "cy");
    // The model learns of the new friend from the service, so a cycle has to pass before the list
    // can be searched.
    ASSERT_TRUE(cycles(1).ok());
    SPerson cy;
    for (const SPerson& f : model->friends())
        if (f.username == "cy")
            cy = f;
    await(model->message(cy));
    ASSERT_EQ(marks("start").size(), 1);
    EXPECT_EQ(marks("start")[0].value("peer"), "sub-cy");
    EXPECT_EQ(model->open(), social().conversation("ada", "cy"));
    // The started conversation is in the model without another call to cycles().
    EXPECT_TRUE(model->conversation(*model->open()));

    await(model->message(SPerson{std::nullopt, "pia", "Pia"}));
    EXPECT_EQ(marks("start").size(), 1);
}

TEST_F(MessagesActions, AConversationIdWithSeparatorsReachesTheServiceIntact) {
    // Unescaped, the "&" would end the value, the "+" could be read as a space and the "%" as the
    // start of an escape.
    const QString odd = QStringLiteral("c&x=1+2 %");
    social().befriend("ada", "dan");
    social().conversation("ada", "dan", odd);
    social().post(odd, "dan", "yo");
    makeModel();
    ASSERT_TRUE(cycles(1).ok());
    model->setOpen(odd);
    ASSERT_TRUE(quorb::test::spinUntil([&] { return model->threads().contains(odd); }));
    EXPECT_EQ(model->threads().value(odd).size(), 1);
    // Compares what the service decoded from the query, so the escaping is tested from end to end.
    EXPECT_EQ(standIn.lastRequest("social/api/history")->queryItems().value(0).second, odd);
}

TEST(MessagesInvitePage, OpensOnlyGamePagesOnTheServiceItself) {
    const ServiceOrigin origin = ServiceOrigin::parse("quorb.example");
    // Dots count as a step up in their escaped form too, and backslashes, plain or escaped, are
    // refused as separators. A single dot changes nothing and is kept. The "@" after a slash is
    // part of the path, not a user name before a host. Two leading slashes would name another
    // host, and "/play" without its closing slash names no game page.
    const QList<std::pair<QString, std::optional<QString>>> cases{
        {"/play/go/", "https://quorb.example/play/go/"},
        {"/play/go/?invite=n1#top", "https://quorb.example/play/go/?invite=n1#top"},
        {"/play/@evil.example/", "https://quorb.example/play/@evil.example/"},
        {"/play/../account/", std::nullopt},
        {"/play/%2e%2e/account/", std::nullopt},
        {"/play/./go", "https://quorb.example/play/./go"},
        {"/play/go/..", std::nullopt},
        {"/play/go\\..\\x", std::nullopt},
        {"/play/go/%5C..%5Cx", std::nullopt},
        {"/account/", std::nullopt},
        {"/play", std::nullopt},
        {"//evil.example/play/", std::nullopt},
        {"https://evil.example/play/", std::nullopt},
        {"/play/go/ space", std::nullopt},
    };
    for (const auto& [url, page] : cases) {
        const auto result = MessagesModel::invitePage(origin, url);
        EXPECT_EQ(result ? std::optional(result->toString()) : std::nullopt, page)
            << url.toStdString();
    }
    // The port of the service's origin has to be kept in the page's address.
    EXPECT_EQ(
        MessagesModel::invitePage(ServiceOrigin::parse("127.0.0.1:8443"), "/play/x/")->toString(),
        "https://127.0.0.1:8443/play/x/");
}

// Five messages in pages of two: the first load gives 4 and 5, the next page 2 and 3.
TEST_F(MessagesActions, OlderPagesAndTheirFailure) {
    for (int i = 0; i < 5; ++i)
        social().post(chat, "bea", QStringLiteral("m%1").arg(i));
    social().historyPageSize = 2;
    makeModel();
    model->setOpen(chat);
    ASSERT_TRUE(cycles(1).ok());
    ASSERT_EQ(model->threads().value(chat).size(), 2);
    EXPECT_TRUE(model->more().value(chat));
    await(model->loadOlder(chat));
    EXPECT_EQ(model->threads().value(chat).size(), 4);
    // The older page is asked for by the lowest ordinal loaded so far.
    EXPECT_EQ(standIn.lastRequest("social/api/history")->queryItems().value(1).second, "4");

    standIn.script("GET", "social/api/history", Reply::error(500, "x", "Down."));
    await(model->loadOlder(chat));
    EXPECT_EQ(model->error(), "Couldn't load older messages.");
    // The default of true makes a missing entry fail too: the failure must have stored false.
    EXPECT_FALSE(model->more().value(chat, true));
    const int asked = int(standIn.requests("social/api/history").size());
    // With no more pages marked, a further call sends no request, so scrolling cannot repeat the
    // failure.
    await(model->loadOlder(chat));
    EXPECT_EQ(standIn.requests("social/api/history").size(), asked);
}

// Ordinals of a conversation's loaded thread, in order.
QList<qint64> ordinals(const QList<SMessage>& thread) {
    QList<qint64> out;
    for (const SMessage& m : thread)
        out.append(m.ordinal);
    return out;
}

// Both ends are included, so range(6, 9) has four values; it is empty when `to` is below `from`.
QList<qint64> range(qint64 from, qint64 to) {
    QList<qint64> out;
    for (qint64 i = from; i <= to; ++i)
        out.append(i);
    return out;
}

// The kept thread holds 1 to 3 and six messages follow, so the newest page of four is 6 to 9.
// Joining the two would hide that 4 and 5 are missing, so the old part must be dropped.
TEST_F(MessagesActions, AKeptThreadMoreThanAPageBehindIsLoadedAfresh) {
    social().befriend("ada", "cy");
    const QString other = social().conversation("ada", "cy");
    for (int i = 0; i < 3; ++i)
        social().post(chat, "bea", QStringLiteral("early %1").arg(i));
    social().historyPageSize = 4;
    makeModel();
    model->setOpen(chat);
    ASSERT_TRUE(cycles(1).ok());
    ASSERT_EQ(ordinals(model->threads().value(chat)), range(1, 3));
    EXPECT_FALSE(model->more().value(chat));

    // Another conversation is open while bea writes more than a page.
    model->setOpen(other);
    ASSERT_TRUE(cycles(1).ok());
    for (int i = 0; i < 6; ++i)
        social().post(chat, "bea", QStringLiteral("late %1").arg(i));
    ASSERT_TRUE(cycles(1).ok());
    ASSERT_TRUE(model->threads().contains(chat)); // kept by the ticks

    model->setOpen(chat);
    // The load starts inside setOpen() and has no task to await. The thread is already there, so
    // its last ordinal shows when the load is done.
    ASSERT_TRUE(quorb::test::spinUntil(
        [&] { return ordinals(model->threads().value(chat)).constLast() == 9; }));
    EXPECT_EQ(ordinals(model->threads().value(chat)), range(6, 9)); // no hole
    EXPECT_TRUE(model->more().value(chat));
    // Pages of four below 6 give 2 to 5 and then 1, which closes the range from the start.
    await(model->loadOlder(chat));
    await(model->loadOlder(chat));
    EXPECT_EQ(ordinals(model->threads().value(chat)), range(1, 9));
    EXPECT_FALSE(model->more().value(chat));

    // Fewer new messages than a page join the kept thread.
    for (int i = 0; i < 3; ++i)
        social().post(chat, "bea", QStringLiteral("more %1").arg(i));
    // The newest page is now 9 to 12 and overlaps the kept 9, so nothing can be missing between
    // the two parts.
    await(model->loadLatest(chat));
    EXPECT_EQ(ordinals(model->threads().value(chat)), range(1, 12));
    EXPECT_FALSE(model->more().value(chat));
}

// Two loads overlap here: the page before 6 is still on its way when the thread it was meant for
// is replaced.
TEST_F(MessagesActions, AnOlderPageForAThreadLoadedAfreshMeanwhileIsDropped) {
    for (int i = 0; i < 9; ++i)
        social().post(chat, "bea", QStringLiteral("m%1").arg(i));
    social().historyPageSize = 4;
    makeModel();
    model->setOpen(chat);
    ASSERT_TRUE(cycles(1).ok());
    ASSERT_EQ(ordinals(model->threads().value(chat)), range(6, 9));

    // The page before 6 arrives late, after a burst of new messages replaced the thread.
    const QList<QJsonObject> all = social().messages(chat);
    QJsonArray older;
    // Indexes 1 to 4 are the ordinals 2 to 5, the page the service would have given.
    for (int i = 1; i < 5; ++i)
        older.append(all[i]);
    standIn.script(
        "GET", "social/api/history",
        Reply::json(QJsonObject{{"conversationId", chat}, {"messages", older}, {"hasMore", true}})
            .after(200));
    QCoro::Task<void> paging = model->loadOlder(chat);
    // The second query item marks the request for an older page. Waiting for it makes sure the
    // delayed reply is taken by that request and not by loadLatest().
    ASSERT_TRUE(quorb::test::spinUntil(
        [&] { return standIn.lastRequest("social/api/history")->queryItems().size() == 2; }));
    // One more than a page: 10 to 14 arrive and the newest page starts at 11, so 10 is missing and
    // the thread is replaced.
    for (int i = 0; i < 5; ++i)
        social().post(chat, "bea", QStringLiteral("burst %1").arg(i));
    await(model->loadLatest(chat));
    ASSERT_EQ(ordinals(model->threads().value(chat)), range(11, 14));
    await(std::move(paging));
    // Adding the late 2 to 5 to this thread would leave a hole from 6 to 10.
    EXPECT_EQ(ordinals(model->threads().value(chat)), range(11, 14));
    EXPECT_TRUE(model->more().value(chat));
}

TEST_F(MessagesActions, NamesAndTyping) {
    social().befriend("ada", "cy");
    const QString gone = social().conversation("ada", "cy");
    // The conversation is made while the two are friends and outlives the friendship, which leaves
    // it as the source of the name.
    social().unfriend("ada", "cy");
    // An empty display name makes the model fall back to the user name.
    social().setName("bea", "");
    makeModel();
    ASSERT_TRUE(cycles(1).ok());
    EXPECT_EQ(model->name("sub-ada"), "ada");
    EXPECT_EQ(model->name("sub-bea"), "bea");
    EXPECT_EQ(model->name("sub-cy"), "cy"); // a former friend, by the conversation
    EXPECT_EQ(model->name("sub-nobody"), "Someone");
    Q_UNUSED(gone);
    EXPECT_FALSE(model->isTyping(chat));
}

} // namespace

namespace {

// The three changes are the id, the empty string and nullopt; opening the same link twice counts
// once.
TEST(MessagesRouteTest, PendingTakesTheLinksConversation) {
    messages::MessagesRoute route;
    int changes = 0;
    QObject::connect(&route, &messages::MessagesRoute::pendingChanged, [&] { ++changes; });
    route.open(QUrl("https://quorb.example/social/?conversation=c%201"));
    EXPECT_EQ(route.pending(), "c 1");
    route.open(QUrl("https://quorb.example/social/?conversation=c%201"));
    EXPECT_EQ(changes, 1);
    route.open(QUrl("https://quorb.example/social/"));
    // A link without a conversation still leaves something pending, the empty string, and setting
    // nullopt is a change from it.
    EXPECT_EQ(route.pending(), "");
    route.setPending(std::nullopt);
    EXPECT_EQ(route.pending(), std::nullopt);
    EXPECT_EQ(changes, 3);
}

TEST_F(MessagesActions, OpeningAConversationLoadsItAndPullsTheCycleForward) {
    social().post(chat, "bea", "hi");
    makeModel();
    ASSERT_TRUE(cycles(1).ok());
    // Any set value will do here, as the test is that opening a conversation clears it.
    model->setReplyingTo(SMessage{});
    model->setOpen(chat);
    EXPECT_FALSE(model->replyingTo());
    ASSERT_TRUE(quorb::test::spinUntil([&] { return model->threads().contains(chat); }));
    ASSERT_TRUE(quorb::test::spinUntil(
        [&] { return model->due() == -std::numeric_limits<double>::infinity(); }));
    // Taken after the load has finished, so that later requests would show up in the count.
    const int loads = int(standIn.requests("social/api/history").size());
    model->setOpen(chat); // the same value: nothing
    model->setReplyingTo(model->threads().value(chat).value(0));
    settle();
    EXPECT_EQ(standIn.requests("social/api/history").size(), loads);
    EXPECT_TRUE(model->replyingTo());
    // Closing also clears the reply, but there is nothing to load for it.
    model->setOpen(std::nullopt);
    EXPECT_FALSE(model->replyingTo());
    settle();
    EXPECT_EQ(standIn.requests("social/api/history").size(), loads);
}

} // namespace
