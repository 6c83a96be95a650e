#include "SingleInstance.h"
#include "AsyncTest.h"
#include "PrivateBus.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace quorb;
using quorb::test::runAsync;

TEST(SingleInstance, ASecondLaunchHandsOverToTheRunningOne) {
    quorb::test::PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    const QString name = QStringLiteral("app.quorb.Quorb");
    EXPECT_EQ(SingleInstance::objectPath(name), "/app/quorb/Quorb");

    {
        SingleInstance running(name, bus.connect());
        ASSERT_TRUE(running.claim());
        QSignalSpy activated(&running, &SingleInstance::activated);

        // Each connection stands for one launch of the application.
        SingleInstance second(name, bus.connect());
        EXPECT_FALSE(second.claim());
        const auto answered = runAsync(second.handOver());
        ASSERT_TRUE(answered.ok());
        EXPECT_TRUE(*answered.value);
        EXPECT_EQ(activated.count(), 1);
    }

    // Once the running instance is gone, nobody answers a hand-over and the name is free.
    SingleInstance next(name, bus.connect());
    const auto unanswered = runAsync(next.handOver(2000));
    ASSERT_TRUE(unanswered.ok());
    EXPECT_FALSE(*unanswered.value);
    EXPECT_TRUE(next.claim());
}
