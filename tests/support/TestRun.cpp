#include "TestRun.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <thread>

namespace quorb::test {

namespace {
class DropSharding : public ::testing::EmptyTestEventListener {
    // Called after the tests were chosen, before the first runs.
    void OnTestProgramStart(const ::testing::UnitTest&) override {
        qunsetenv("GTEST_TOTAL_SHARDS");
        qunsetenv("GTEST_SHARD_INDEX");
    }
};

// The process's threads, as the kernel lists them; -1 when it cannot tell.
int threadCount() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr)
        return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(tasks))
        count += entry->d_name[0] != '.';
    ::closedir(tasks);
    return count;
}

// Runs after the destructors of the statics made in main (registered later, run earlier) and
// before the leak check (registered when the sanitizer started). Qt is gone by then: plain
// system calls only. Waits until the count has held for 100 ms, 2 s at most.
void settle() {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    int last = threadCount();
    auto still = std::chrono::steady_clock::now();
    while (last > 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        const int now = threadCount();
        if (now != last) {
            last = now;
            still = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - still >= 100ms) {
            break;
        }
    }
}
} // namespace

void settleThreadsAtExit() {
    std::atexit(settle);
}

void keepShardingToThisProcess() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new DropSharding);
}

} // namespace quorb::test
