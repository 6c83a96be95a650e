#include "SingleInstance.h"
#include "AsyncTest.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace quorb;
using quorb::test::runAsync;

namespace {

// A name of this test process's own, as parallel tests share one session bus.
QString uniqueName() {
    return QStringLiteral("app.quorb.Test.p%1").arg(QCoreApplication::applicationPid());
}

// A second connection to the session bus stands for a second launch of the application.
QDBusConnection secondLaunch() {
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                         QStringLiteral("second-launch"));
}

} // namespace

TEST(SingleInstance, ASecondLaunchHandsOverToTheRunningOne) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs a session bus";
    const QString name = uniqueName();
    EXPECT_EQ(SingleInstance::objectPath("app.quorb-x.Quorb"), "/app/quorb_x/Quorb");

    {
        SingleInstance running(name);
        ASSERT_TRUE(running.claim());
        QSignalSpy activated(&running, &SingleInstance::activated);

        SingleInstance second(name, secondLaunch());
        EXPECT_FALSE(second.claim());
        const auto answered = runAsync(second.handOver());
        ASSERT_TRUE(answered.ok());
        EXPECT_TRUE(*answered.value);
        EXPECT_EQ(activated.count(), 1);
    }

    // Once the running instance is gone the name is free again, and nobody answers a hand-over.
    SingleInstance next(name, secondLaunch());
    const auto unanswered = runAsync(next.handOver(2000));
    ASSERT_TRUE(unanswered.ok());
    EXPECT_FALSE(*unanswered.value);
    EXPECT_TRUE(next.claim());
}
