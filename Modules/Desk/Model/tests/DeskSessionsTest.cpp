#include "DeskSessions.h"
#include "AsyncTest.h"
#include "LiveSession.h"
#include "ManualSleep.h"
#include "MockSession.h"
#include "ServiceStandIn.h"
#include "StandInDeskSidebar.h"
#include "StandInSession.h"
#include "TestHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quorb;
using namespace quorb::desk;
using quorb::test::ManualSleep;
using quorb::test::runAsync;
using quorb::test::spinUntil;

TEST(DeskSessionsTest, OfflineListIsTheSampleAndAnEqualListIsNotAChange) {
    MockSession session({QStringLiteral("desk")});
    ManualSleep sleep;
    DeskSessions sessions(session, sleep.fn());
    QSignalSpy changed(&sessions, &DeskSessions::listChanged);
    EXPECT_TRUE(sessions.list().isEmpty());

    CancelToken cancel;
    auto task = sessions.run(cancel);
    // A pending sleep means the first fetch is finished, so the list and the signal count can be
    // checked without a race.
    ASSERT_TRUE(spinUntil([&] { return sleep.waiting == 1; }));
    EXPECT_EQ(sessions.list(), DeskSession::sample());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(sleep.waits, QList<double>{30});

    sleep.release();
    // The second recorded wait proves that the loop went round again, and the signal count staying
    // at 1 then shows that an equal list was not announced.
    ASSERT_TRUE(spinUntil([&] { return sleep.waits.size() == 2 && sleep.waiting == 1; }));
    EXPECT_EQ(changed.count(), 1);

    // Cancelled during the wait: the loop ends without another fetch.
    cancel.cancel();
    // Cancelling counts as a normal end, so the task must finish without an error.
    const auto outcome = runAsync(std::move(task));
    EXPECT_TRUE(outcome.ok());
    EXPECT_EQ(sleep.waits.size(), 2);
}

namespace {

// The list over a live session, signed in to a fresh stand-in over real TLS.
class DeskSessionsLiveTest : public ::testing::Test {
protected:
    // The home is reset before signing in because the session's token file lives there, and a
    // token left by an earlier test must not be picked up.
    void SetUp() override {
        test::TestHome::reset();
        ASSERT_TRUE(standIn.start()) << standIn.errorString().toStdString();
        session =
            standin::signedInSession(standIn, QStringLiteral("ada"), test::TestHome::tokenFile());
    }

    int fetches() const { return int(standIn.requests(path).size()); }

    const QString path = QStringLiteral("desk/api/sessions");
    // Declared before the session so that it is destroyed after it; the session never outlives the
    // service it talks to.
    standin::ServiceStandIn standIn;
    std::unique_ptr<LiveSession> session;
};

} // namespace

TEST_F(DeskSessionsLiveTest, KeepsTheLastListWhenAFetchFails) {
    auto& served = standIn.part<standin::StandInDeskSidebar>().sessions;
    ManualSleep sleep;
    DeskSessions sessions(*session, sleep.fn());
    QSignalSpy changed(&sessions, &DeskSessions::listChanged);
    CancelToken cancel;
    auto task = sessions.run(cancel);

    ASSERT_TRUE(spinUntil([&] { return sleep.waiting == 1; }));
    EXPECT_EQ(sessions.list(),
              DeskSession::decodeList(QJsonDocument(QJsonObject{{"sessions", served}}).toJson()));
    EXPECT_EQ(sessions.list().size(), 4);
    EXPECT_EQ(changed.count(), 1);
    const auto request = standIn.lastRequest(path);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "GET");
    EXPECT_FALSE(request->hasQuery);
    const QList<DeskSession> first = sessions.list();

    using standin::Reply;
    // Covers an error from the server, a refused sign-in, JSON that breaks off, a good entry
    // beside an incomplete one, and a lost connection. The good entry must not show up alone: the
    // reply counts as a whole.
    const QList<Reply> bad{
        Reply::error(500, QStringLiteral("server"), QStringLiteral("Down.")),
        Reply::error(401, QStringLiteral("unauthorized"), QStringLiteral("Sign in.")),
        Reply::text(200, "{\"sessions\":"),
        Reply::json(QJsonObject{{"sessions", QJsonArray{served[0], QJsonObject{{"name", "x"}}}}}),
        Reply::dropConnection(),
    };
    for (const Reply& reply : bad) {
        // Twice: the network layer tries a dropped connection once more by itself.
        standIn.script("GET", path, reply, 2);
        const int before = fetches();
        sleep.release();
        // Waiting for the sleep alone could be satisfied by the round before, so a new request
        // must be seen as well.
        ASSERT_TRUE(spinUntil([&] { return fetches() > before && sleep.waiting == 1; }));
        EXPECT_EQ(sessions.list(), first);
        // The reply was scripted twice, and a round that used it once would leave the other to
        // answer the next round.
        standIn.clearScripts();
    }
    EXPECT_EQ(changed.count(), 1);
    // One wait after the good fetch and one after each of the five bad ones, all 30 s: failures
    // neither shorten nor lengthen the pause.
    EXPECT_EQ(sleep.waits, QList<double>(bad.size() + 1, 30));

    // A list that is only reordered is a new list.
    const QJsonValue head = served.takeAt(0);
    served.insert(1, head);
    sleep.release();
    ASSERT_TRUE(spinUntil([&] { return changed.count() == 2; }));
    EXPECT_EQ(sessions.list().first().name, first[1].name);

    cancel.cancel();
    EXPECT_TRUE(runAsync(std::move(task)).ok());
}
