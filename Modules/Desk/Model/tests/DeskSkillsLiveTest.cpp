#include "DeskSkills.h"
#include "LiveSession.h"
#include "Printers.h"
#include "ServiceStandIn.h"
#include "TestHome.h"

#include "AsyncTest.h"
#include "StandInSession.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

using namespace quorb;
using namespace quorb::desk;
using namespace quorb::standin;
using quorb::test::runAsync;

namespace {

const QString commandsPath = QStringLiteral("desk/api/commands");

// Gives the three keys a valid entry has here; a test that wants a damaged entry removes one.
QJsonObject entry(const QString& name, const QString& source = QStringLiteral("personal")) {
    return {{"name", name}, {"description", "about " + name}, {"source", source}};
}

Reply commands(const QJsonArray& list) {
    return Reply::json(QJsonObject{{"commands", list}});
}

// The catalogue over a live session, signed in at a fresh stand-in, on a clock the test sets.
class DeskSkillsLiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::TestHome::reset();
        ASSERT_TRUE(standIn.start()) << standIn.errorString().toStdString();
        session = signedInSession(standIn, QStringLiteral("ada"), test::TestHome::tokenFile());
    }

    // A failed fetch also ends with ok, because refresh keeps such failures to itself; what came
    // of it shows in the list. The assertion needs a function returning void.
    void refresh() { ASSERT_TRUE(runAsync(skills.refresh(*session)).ok()); }
    int requests() const { return int(standIn.requests(commandsPath).size()); }
    QStringList names() const {
        QStringList out;
        for (const DeskSkill& s : skills.list())
            out.append(s.name);
        return out;
    }

    ServiceStandIn standIn;
    std::unique_ptr<LiveSession> session;
    double now = 1.7e9;
    // The function reads now through this at each call, so a change to the field takes effect at
    // the next refresh.
    DeskSkills skills{[this] { return now; }};
};

} // namespace

TEST_F(DeskSkillsLiveTest, FetchesAtMostOnceEveryTenMinutes) {
    standIn.script("GET", commandsPath,
                   commands({entry("grill-me"), entry("design:ux-copy", "plugin")}));
    refresh();
    EXPECT_EQ(requests(), 1);
    EXPECT_EQ(names(), (QStringList{"grill-me", "design:ux-copy"}));
    EXPECT_EQ(skills.list()[1].source, "plugin");

    // Half a second short of the 600 s limit, so the list in hand still counts as fresh and no
    // request goes out.
    now += 599.5;
    refresh();
    EXPECT_EQ(requests(), 1);

    // 600 s after the load; an empty catalogue is a load like any other.
    now += 0.5;
    standIn.script("GET", commandsPath, commands({}));
    refresh();
    EXPECT_EQ(requests(), 2);
    EXPECT_TRUE(skills.list().isEmpty());
    // Ten seconds after the empty reply there is no new request. Freshness therefore goes by the
    // time of the load and not by whether the list holds anything.
    now += 10;
    refresh();
    EXPECT_EQ(requests(), 2);

    // A clock set back counts as a recent load.
    now -= 100000;
    refresh();
    EXPECT_EQ(requests(), 2);
}

TEST_F(DeskSkillsLiveTest, AFailedFetchKeepsTheListAndTheNextCallTriesAgain) {
    standIn.script("GET", commandsPath, commands({entry("grill-me")}));
    refresh();
    // Makes the list due once. The clock then stands still through all the failures, so the
    // repeated requests show that a failed fetch does not count as a load.
    now += 600;
    // Sent next to the valid entry "one", which must not appear either: one incomplete entry
    // spoils the whole reply.
    QJsonObject noSource = entry("two");
    noSource.remove("source");
    const Reply failures[] = {
        commands({entry("one"), noSource}),
        Reply::json(QJsonObject{{"commands", QJsonArray{entry("a"), 7}}}),
        Reply::json(QJsonObject{{"list", QJsonArray{entry("a")}}}),
        Reply::text(200, "not json"),
        Reply::error(500, "oops", "Broken."),
        Reply::dropConnection(),
    };
    for (const Reply& reply : failures) {
        const int before = requests();
        standIn.script("GET", commandsPath, reply);
        refresh();
        EXPECT_GT(requests(), before); // (the network layer may retry a dropped connection)
        EXPECT_EQ(names(), QStringList{"grill-me"});
    }
    standIn.script("GET", commandsPath, commands({entry("two")}));
    refresh();
    EXPECT_EQ(names(), QStringList{"two"});
}

TEST_F(DeskSkillsLiveTest, AFetchStartedBeforeAClearLeavesTheCatalogueAlone) {
    // Signed out while the old account's catalogue is on its way.
    standIn.script("GET", commandsPath, commands({entry("old account's own")}).after(200));
    bool done = false;
    // The session and the flag are passed as parameters, not captured. The lambda object is gone
    // at the end of this statement while its coroutine is still waiting, so captures would dangle;
    // the reference parameters are kept in the coroutine's own frame.
    [](DeskSkills& skills, QuorbSession& session, bool& done) -> QCoro::Task<void> {
        co_await skills.refresh(session);
        done = true;
    }(skills, *session, done);
    // The request has arrived but its reply is held back, so the clear below falls in the middle
    // of the fetch.
    ASSERT_TRUE(test::spinUntil([&] { return requests() == 1; }));
    skills.clear();
    // The late reply has to be handled before the list is checked, and the coroutine still refers
    // to done, which must not go out of scope first.
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
    EXPECT_TRUE(skills.list().isEmpty());

    // Not marked fresh: the next account's first refresh fetches its own.
    standIn.script("GET", commandsPath, commands({entry("new account's own")}));
    refresh();
    // The clock has not moved since the first fetch, so a second request shows that the abandoned
    // one left no load time behind.
    EXPECT_EQ(requests(), 2);
    EXPECT_EQ(names(), QStringList{"new account's own"});
}
