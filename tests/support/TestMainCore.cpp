/*
 * Runs tests that need only a QCoreApplication. Home and folders are set before that object
 * exists, and both listeners are added before the tests start.
 */
#include "TestBuildTree.h"
#include "TestHome.h"
#include "TestRun.h"

#include <QCoreApplication>

#include <gmock/gmock.h>

int main(int argc, char** argv) {
    quorb::test::settleThreadsAtExit();
    quorb::test::TestHome::install();
    quorb::test::useBuildTree();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    quorb::test::TestHome::resetBeforeEachTest();
    quorb::test::keepShardingToThisProcess();
    return RUN_ALL_TESTS();
}
