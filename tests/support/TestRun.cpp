#include "TestRun.h"

#include <QtGlobal>

#include <gtest/gtest.h>

namespace quorb::test {

namespace {
class DropSharding : public ::testing::EmptyTestEventListener {
    // Called after the tests were chosen, before the first runs.
    void OnTestProgramStart(const ::testing::UnitTest&) override {
        qunsetenv("GTEST_TOTAL_SHARDS");
        qunsetenv("GTEST_SHARD_INDEX");
    }
};
} // namespace

void keepShardingToThisProcess() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new DropSharding);
}

} // namespace quorb::test
