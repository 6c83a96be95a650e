#include "ReduceMotion.h"
#include "TestBuildTree.h"
#include "TestHome.h"
#include "TestRun.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <gmock/gmock.h>

int main(int argc, char** argv) {
    quorb::test::settleThreadsAtExit();
    quorb::test::TestHome::install();
    quorb::test::useBuildTree();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    quorb::test::TestHome::resetBeforeEachTest();
    quorb::test::keepShardingToThisProcess();
    // The shared reduce-motion reading asks the desktop over D-Bus; let it answer before any
    // test, so no call is still in flight when the process exits (a leak report otherwise).
    quorb::ReduceMotion& motion = quorb::ReduceMotion::shared();
    if (!motion.isSettled()) {
        QEventLoop loop;
        QObject::connect(&motion, &quorb::ReduceMotion::settled, &loop, &QEventLoop::quit);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return RUN_ALL_TESTS();
}
