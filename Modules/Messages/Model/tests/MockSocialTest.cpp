/*
 * Drives an in-process messaging service through the SocialCalls it hands out and decodes its
 * replies with the Messages records, so both sides of the exchange are checked together. The
 * helpers run each asynchronous call to its end before they return, which lets a test post a
 * command and read the changed state on the next line. A new fixture is built for each test, so
 * messages sent in one are absent from the next. The clock is fixed, so timestamps can be compared
 * exactly.
 */
#include "MockSocial.h"

#include "AsyncTest.h"
#include "Inbox.h"
#include "QuorbError.h"
#include "SHistory.h"
#include "SeenList.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace quorb::messages;
using quorb::QueryItems;
using quorb::QuorbError;
using quorb::test::runAsync;

namespace {

// The mock's clock reads this value: the sample conversation is expected 120000 before it and a
// newly sent message exactly at it.
constexpr qint64 now = 1800000000000;

struct MockSocialTest : ::testing::Test {
    // Must stay declared before calls, because members are initialised in declaration order and
    // calls is obtained from mock.
    std::shared_ptr<MockSocial> mock = MockSocial::make([] { return now; });
    SocialCalls calls = mock->calls();

    // Rethrows a failed call's error with its own type, so a test can catch QuorbError; the value
    // is read only when there was no error.
    QByteArray get(const QString& path, QueryItems query = {}) {
        auto outcome = runAsync(calls.get(path, std::move(query), {}));
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        return *outcome.value;
    }
    // A failed call marks the test as failed but does not stop it: the missing value becomes empty
    // bytes, which parse to an empty object.
    QJsonObject post(const QJsonObject& body, const QString& path = "social/api/command") {
        auto outcome = runAsync(calls.post(path, body, {}));
        EXPECT_TRUE(outcome.ok());
        return QJsonDocument::fromJson(outcome.value.value_or(QByteArray())).object();
    }
    // Besides collecting the ids in reply order, this expects c1 and no further page each time,
    // whatever conversation the query named.
    QStringList page(QueryItems query) {
        QStringList ids;
        const SHistory history = SHistory::fromJson(get("social/api/history", std::move(query)));
        EXPECT_FALSE(history.hasMore);
        EXPECT_EQ(history.conversationId, "c1");
        for (const SMessage& m : history.messages)
            ids << m.id;
        return ids;
    }
};

TEST_F(MockSocialTest, SnapshotHoldsTheSampleState) {
    const SSnapshot s = SSnapshot::fromJson(get("social/api/snapshot"));
    EXPECT_EQ(s.epoch, "mock");
    EXPECT_EQ(s.user, mock->me);
    ASSERT_EQ(s.conversations.size(), 1);
    const SConversation& c = s.conversations[0];
    EXPECT_EQ(c.total, 3);
    EXPECT_EQ(c.readThrough, 3);
    EXPECT_EQ(c.peer, mock->ivo);
    EXPECT_EQ(c.lastMessage, mock->messages().last());
    EXPECT_EQ(c.updatedAt, double(now - 120000));
    EXPECT_EQ(s.friends, (QList<SPerson>{mock->ivo, mock->tam}));
    EXPECT_EQ(s.incoming, QList<SPerson>{mock->pia});
    // Invites are optional, so presence is tested before size, and the ASSERT stops the test
    // before at(0) could read an absent or empty list.
    ASSERT_TRUE(s.invites && s.invites->size() == 1);
    EXPECT_EQ(Inbox::inviteWords(s.invites->at(0)), "Challenged you in Word Duel");
    EXPECT_TRUE(s.invites->at(0).url.startsWith("/play/"));

    const QList<SMessage>& m = mock->messages();
    EXPECT_EQ(m[1].clientId, "k1");
    EXPECT_EQ(m[1].status, "read");
    EXPECT_EQ(m[0].status, "sent");
    EXPECT_EQ(Inbox::parseReply(*m[2].body).quote, "You: yes, after six");
}

TEST_F(MockSocialTest, HistoryPagesByOrdinal) {
    EXPECT_EQ(page({{"conversationId", "c1"}}), (QStringList{"m1", "m2", "m3"}));
    // The bound is exclusive: before 3 leaves ordinals 1 and 2. The unknown id zz still gets the
    // sample conversation.
    EXPECT_EQ(page({{"conversationId", "zz"}, {"before", "3"}}), (QStringList{"m1", "m2"}));
    EXPECT_EQ(page({{"before", "1"}}), QStringList{});
    EXPECT_EQ(page({{"before", "-4"}}), QStringList{});
    // Text that is not a number counts as no bound and returns everything, unlike -4, which is a
    // valid bound with nothing below it.
    EXPECT_EQ(page({{"before", "soon"}}), (QStringList{"m1", "m2", "m3"}));
    EXPECT_EQ(page({{"before", std::nullopt}}), (QStringList{"m1", "m2", "m3"}));
}

TEST_F(MockSocialTest, SendIsEchoedAndEverythingElseChangesNothing) {
    const QJsonObject reply = post({{"type", "send"},
                                    {"conversationId", "elsewhere"},
                                    {"body", "on my way"},
                                    {"clientId", "abc"}});
    // The reply names c1 although the command said "elsewhere", and the id m4 follows the three
    // sample messages.
    EXPECT_EQ(reply, (QJsonObject{{"v", 1}, {"conversationId", "c1"}, {"messageId", "m4"}}));
    post({{"type", "send"}, {"body", "again"}});
    const QList<SMessage>& m = mock->messages();
    ASSERT_EQ(m.size(), 5);
    EXPECT_EQ(m[3].clientId, "abc");
    EXPECT_EQ(m[3].status, "delivered");
    EXPECT_EQ(m[3].ordinal, 4);
    EXPECT_EQ(m[3].at, double(now));
    EXPECT_FALSE(m[4].clientId);

    const SSnapshot s = SSnapshot::fromJson(get("social/api/snapshot"));
    EXPECT_EQ(s.conversations[0].total, 5);
    EXPECT_EQ(s.conversations[0].lastMessage, m[4]);

    // A numeric body, another command type, a friend action and a send to another path each get
    // the bare acknowledgement, with no messageId.
    for (const auto& [path, body] : QList<std::pair<QString, QJsonObject>>{
             {"social/api/command", {{"type", "send"}, {"body", 4}}},
             {"social/api/command", {{"type", "start"}, {"peer", "tam"}}},
             {"account/api/friends/accept", {{"username", "pia"}}},
             {"social/api/other", {{"type", "send"}, {"body", "x"}}}})
        EXPECT_EQ(post(body, path), (QJsonObject{{"v", 1}}));
    EXPECT_EQ(mock->messages().size(), 5);
    // The accept for pia was acknowledged, yet her request is still waiting.
    EXPECT_EQ(SSnapshot::fromJson(get("social/api/snapshot")).incoming.size(), 1);
}

TEST_F(MockSocialTest, FeedPresenceAndUnknownPaths) {
    EXPECT_EQ(QJsonDocument::fromJson(get("social/api/events")).object(),
              (QJsonObject{{"epoch", "mock"},
                           {"cursor", 0},
                           {"high", 0},
                           {"reset", false},
                           {"events", QJsonArray{}}}));
    EXPECT_EQ(SPresenceBlock::fromJson(get("social/api/presence")), SPresenceBlock{});

    const SeenList seen = SeenList::fromJson(get("account/api/presence"));
    ASSERT_EQ(seen.friends.size(), 2);
    EXPECT_EQ(Inbox::whereNote(seen.friends[0]), "in Word duel");
    EXPECT_EQ(Inbox::whereNote(seen.friends[1]), "Away, online");
    EXPECT_FALSE(seen.friends[1].game);

    try {
        get("social/api/bootstrap");
        // Without this the test would pass if the unknown path returned normally.
        ADD_FAILURE() << "no error";
    } catch (const QuorbError& e) {
        EXPECT_EQ(e, QuorbError::server("Mock session."));
    }
}

TEST_F(MockSocialTest, TheCallsKeepTheServiceAlive) {
    // A weak pointer watches the service without keeping it alive itself.
    std::weak_ptr<MockSocial> weak = mock;
    mock.reset();
    EXPECT_FALSE(weak.expired());
    EXPECT_EQ(SSnapshot::fromJson(get("social/api/snapshot")).conversations.size(), 1);
    // Dropping the calls releases the last owner; if the service held its own calls in a cycle, it
    // would not expire here.
    calls = {};
    EXPECT_TRUE(weak.expired());
}

} // namespace
