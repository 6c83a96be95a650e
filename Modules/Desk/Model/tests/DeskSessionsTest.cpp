#include "DeskSessions.h"
#include "AsyncTest.h"
#include "ManualSleep.h"
#include "MockSession.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quorb;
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
    ASSERT_TRUE(spinUntil([&] { return sleep.waiting == 1; }));
    EXPECT_EQ(sessions.list(), DeskSession::sample());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(sleep.waits, QList<double>{30});

    sleep.release();
    ASSERT_TRUE(spinUntil([&] { return sleep.waits.size() == 2 && sleep.waiting == 1; }));
    EXPECT_EQ(changed.count(), 1);

    // Cancelled during the wait: the loop ends without another fetch.
    cancel.cancel();
    const auto outcome = runAsync(std::move(task));
    EXPECT_TRUE(outcome.ok());
    EXPECT_EQ(sleep.waits.size(), 2);
}
