// The stand-in's social and account routes as the live session reaches them, decoded by the
// Messages records.
#include "AsyncTest.h"
#include "LiveSession.h"
#include "QuorbError.h"
#include "SAck.h"
#include "SEvents.h"
#include "SHistory.h"
#include "SSnapshot.h"
#include "SeenList.h"
#include "ServiceStandIn.h"
#include "SocialCalls.h"
#include "StandInMessages.h"
#include "StandInSession.h"
#include "StandInSocial.h"
#include "TestHome.h"

#include <gtest/gtest.h>

using namespace quorb;
using namespace quorb::messages;
using namespace quorb::standin;
using quorb::test::runAsync;

namespace {

class StandInSocialRoutes : public ::testing::Test {
protected:
    // The order matters: the home is reset before the token file is used, the server must be
    // running before a session can sign in to it, and the calls are taken from that session. A
    // failed start ends the setup, and GoogleTest then skips the test body.
    void SetUp() override {
        quorb::test::TestHome::reset();
        ASSERT_TRUE(standIn.start()) << standIn.errorString().toStdString();
        session = signedInSession(standIn, "ada", quorb::test::TestHome::tokenFile());
        calls = SocialCalls::from(session.get());
        social().befriend("ada", "bea");
        conversation = social().conversation("ada", "bea");
    }

    StandInMessages& social() { return standIn.part<StandInMessages>(); }

    QByteArray get(const QString& path, QueryItems query = {}) {
        auto outcome = runAsync(calls.get(path, std::move(query), {}));
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        return *outcome.value;
    }
    // A command without a clientId gets a fresh one, c-1, c-2 and so on, so that two similar
    // commands are not taken for a repeat. One supplied by the test is kept, which the idempotency
    // test depends on.
    QByteArray command(QJsonObject body) {
        if (!body.contains("clientId"))
            body.insert("clientId", QStringLiteral("c-%1").arg(++commands));
        auto outcome = runAsync(calls.post("social/api/command", body, {}));
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        return *outcome.value;
    }
    // Turns an expected refusal into a value whose code can be compared. If the command is
    // accepted, the test is marked as failed and a substitute error is returned so the caller can
    // carry on.
    QuorbError rejection(const QJsonObject& body) {
        try {
            command(body);
        } catch (const QuorbError& e) {
            return e;
        }
        ADD_FAILURE() << "not rejected";
        return QuorbError::server("accepted");
    }
    // The client id is a required argument here because reusing it on purpose is how a resend is
    // imitated.
    QJsonObject send(const QString& clientId, const QString& body) {
        return {{"type", "send"},
                {"conversationId", conversation},
                {"body", body},
                {"clientId", clientId}};
    }

    // Members are destroyed in reverse order, so the calls and the session go before the server
    // they use; keep the server first.
    ServiceStandIn standIn;
    std::unique_ptr<LiveSession> session;
    SocialCalls calls;
    QString conversation;
    int commands = 0;
};

TEST_F(StandInSocialRoutes, SnapshotPresenceAndHistoryDecode) {
    for (int i = 1; i <= 5; ++i)
        social().post(conversation, "bea", QStringLiteral("hi %1").arg(i));
    social().request("cy", "ada");
    // The explicit null has to arrive as a present key, which hasSection confirms further down.
    social().setSeen("bea", {{"status", "idle"}, {"section", QJsonValue::Null}});
    social().setTyping("ada", conversation, 1e13);
    social().addInvite("ada", {{"id", "n1"},
                               {"kind", "play.challenge"},
                               {"game", "go"},
                               {"title", "Go"},
                               {"url", "/play/go/"},
                               {"sender", QJsonObject{{"username", "bea"}, {"name", "Bea"}}},
                               {"at", 0}});

    const SSnapshot s = SSnapshot::fromJson(get("social/api/snapshot"));
    EXPECT_EQ(s.user.subject, "sub-ada");
    // The snapshot's cursor equals the feed's high mark, so a reader can continue with events from
    // there without replaying those the snapshot already reflects.
    EXPECT_EQ(s.cursor, standIn.part<StandInSocial>().high("ada"));
    ASSERT_EQ(s.conversations.size(), 1);
    EXPECT_EQ(s.conversations[0].unread, 5);
    EXPECT_EQ(s.conversations[0].peer->username, "bea");
    EXPECT_EQ(s.conversations[0].lastMessage->body, "hi 5");
    EXPECT_EQ(s.incoming.size(), 1);
    EXPECT_EQ(s.invites->size(), 1);
    EXPECT_EQ(s.presence.typing.value(conversation), 1e13);

    const SeenList seen = SeenList::fromJson(get("account/api/presence"));
    ASSERT_EQ(seen.friends.size(), 1);
    EXPECT_EQ(seen.friends[0].username, "bea");
    EXPECT_TRUE(seen.friends[0].hasSection);
    EXPECT_EQ(SPresenceBlock::fromJson(get("social/api/presence")).friends.size(), 1);

    // With five messages and pages of two, the newest page holds ordinals 4 and 5 and reports
    // more. Asking before 3 gives 1 and 2, and nothing is left.
    social().historyPageSize = 2;
    const SHistory newest =
        SHistory::fromJson(get("social/api/history", {{"conversationId", conversation}}));
    ASSERT_EQ(newest.messages.size(), 2);
    EXPECT_EQ(newest.messages[0].ordinal, 4);
    EXPECT_TRUE(newest.hasMore);
    const SHistory oldest = SHistory::fromJson(
        get("social/api/history", {{"conversationId", conversation}, {"before", "3"}}));
    ASSERT_EQ(oldest.messages.size(), 2);
    EXPECT_EQ(oldest.messages[0].ordinal, 1);
    EXPECT_FALSE(oldest.hasMore);
}

TEST_F(StandInSocialRoutes, AQueryValueHoldingSeparatorsArrivesIntact) {
    // Each of these characters has a meaning in a URL: an unescaped & would end the value, # would
    // cut off the rest, and + could be read as a space.
    const QString odd = QStringLiteral("c&x=1+2 /?#%");
    social().befriend("ada", "dan");
    // The third argument sets the conversation's id, and the return value confirms that it was
    // used as given.
    EXPECT_EQ(social().conversation("ada", "dan", odd), odd);
    social().post(odd, "dan", "yo");
    const SHistory page = SHistory::fromJson(get("social/api/history", {{"conversationId", odd}}));
    EXPECT_EQ(page.conversationId, odd);
    EXPECT_EQ(page.messages.size(), 1);
}

TEST_F(StandInSocialRoutes, EventsPageResetAndCarryKinds) {
    auto& feed = standIn.part<StandInSocial>();
    const QString epoch = feed.epoch("ada");
    // Taken after the setup, so that events caused by making the friendship and conversation lie
    // before it and the first page starts with this test's own.
    const qint64 start = feed.high("ada");
    social().post(conversation, "bea", "one");
    social().policy("ada");
    // One event per page forces the message and the policy change into separate replies.
    feed.setPageSize(1);
    SEvents page = SEvents::fromJson(
        get("social/api/events", {{"epoch", epoch}, {"after", QString::number(start)}}));
    EXPECT_FALSE(page.reset);
    ASSERT_EQ(page.events.size(), 1);
    EXPECT_EQ(page.events[0].kind, "message");
    EXPECT_EQ(page.events[0].conversationId, conversation);
    // A cursor below the high mark means more is waiting; the next request passes this cursor on,
    // and the two are equal once the feed is read to its end.
    EXPECT_LT(page.cursor, page.high);
    page = SEvents::fromJson(
        get("social/api/events", {{"epoch", epoch}, {"after", QString::number(page.cursor)}}));
    ASSERT_EQ(page.events.size(), 1);
    EXPECT_EQ(page.events[0].kind, "policy");
    EXPECT_FALSE(page.events[0].conversationId);
    EXPECT_EQ(page.cursor, page.high);

    // A reader still holding the old epoch must be told to reset, and the reply carries the new
    // epoch to continue with.
    feed.newEpoch("ada");
    page = SEvents::fromJson(get("social/api/events", {{"epoch", epoch}, {"after", "0"}}));
    EXPECT_TRUE(page.reset);
    EXPECT_NE(page.epoch, epoch);
}

TEST_F(StandInSocialRoutes, SendIsIdempotentByClientId) {
    const SAck first = SAck::fromJson(command(send("k1", "hello")));
    EXPECT_EQ(first.conversationId, conversation);
    // Resending the same id and body succeeds and returns the first message's id, so a client
    // unsure whether its send arrived can repeat it without making a copy.
    const SAck again = SAck::fromJson(command(send("k1", "hello")));
    EXPECT_EQ(again.messageId, first.messageId);
    EXPECT_EQ(social().countWithClientId("k1"), 1);
    // The same id with another body is a conflict, and the count below shows that no second
    // message was stored.
    EXPECT_EQ(rejection(send("k1", "changed")).code(), "idempotency_conflict");
    EXPECT_EQ(social().countWithClientId("k1"), 1);

    EXPECT_EQ(rejection(send("k2", " ")).code(), "bad_body");
    QJsonObject elsewhere = send("k3", "x");
    elsewhere.insert("conversationId", "nope");
    EXPECT_EQ(rejection(elsewhere).code(), "not_found");
    social().unfriend("ada", "bea");
    EXPECT_EQ(rejection(send("k4", "x")).code(), "friends_only");
    // Refused attempts are recorded too: three for k1 and one each for k2, k3 and k4.
    EXPECT_EQ(social().commands("send").size(), 6);
}

TEST_F(StandInSocialRoutes, MarksTypingStartAndNotices) {
    social().post(conversation, "bea", "one");
    social().post(conversation, "bea", "two");
    // A mark covers messages up to and including the given ordinal, so 2 reaches both posts.
    command({{"type", "delivered"}, {"conversationId", conversation}, {"through", 2}});
    EXPECT_EQ(social().messages(conversation)[1].value("status"), "delivered");
    command({{"type", "seen"}, {"conversationId", conversation}, {"through", 1}});
    EXPECT_EQ(social().messages(conversation)[0].value("status"), "read");
    // By now the first message has been marked delivered and then read, and its revision stands at
    // 3.
    EXPECT_EQ(social().messages(conversation)[0].value("revision").toInt(), 3);
    // Only ordinal 1 was seen, so the second message still counts; being delivered does not make
    // it read.
    EXPECT_EQ(SSnapshot::fromJson(get("social/api/snapshot")).conversations[0].unread, 1);

    command({{"type", "typing"}, {"conversationId", conversation}, {"active", true}});
    EXPECT_EQ(social().commands("typing").size(), 1);

    social().befriend("ada", "cy");
    const SAck started =
        SAck::fromJson(command({{"type", "start"}, {"peer", social().subject("cy")}}));
    ASSERT_TRUE(started.conversationId);
    EXPECT_EQ(social().conversation("ada", "cy"), *started.conversationId);
    EXPECT_EQ(rejection({{"type", "start"}, {"peer", "sub-nobody"}}).code(), "not_found");

    social().addInvite("ada", {{"id", "n1"}});
    command({{"type", "notice"}, {"id", "n1"}, {"state", "accepted"}});
    EXPECT_TRUE(social().invites("ada").isEmpty());
    // Answering an invite removes it, so a second answer finds nothing.
    EXPECT_EQ(rejection({{"type", "notice"}, {"id", "n1"}, {"state", "declined"}}).code(),
              "not_found");
}

TEST_F(StandInSocialRoutes, FriendActions) {
    social().request("cy", "ada");
    social().request("ada", "dan");
    // Returns the whole outcome instead of throwing, so success and failure can both be inspected.
    const auto post = [this](const QString& path, const QString& username) {
        return runAsync(calls.post(path, {{"username", username}}, {}));
    };
    EXPECT_TRUE(post("account/api/friends/accept", "cy").ok());
    EXPECT_TRUE(social().areFriends("ada", "cy"));
    // Dan never accepted, so here remove withdraws ada's pending request rather than ending a
    // friendship.
    EXPECT_TRUE(post("account/api/friends/remove", "dan").ok());
    EXPECT_TRUE(social().incoming("dan").isEmpty());
    EXPECT_EQ(post("account/api/friends/decline", "zed").errorAs<QuorbError>()->code(),
              "not_found");
    // The declined request that was not found is counted along with the two that succeeded.
    EXPECT_EQ(social().friendActions().size(), 3);
}

} // namespace
