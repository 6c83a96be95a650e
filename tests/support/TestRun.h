#pragma once

namespace quorb::test {

// Once GoogleTest has taken its share of the tests, drops the sharding variables from the
// environment: a test that runs one test of its executable as a child process (with
// --gtest_filter) must have that child run it, whichever shard the parent ran in.
void keepShardingToThisProcess();

// Lets threads that end at the process's exit finish ending before the leak checker runs. Qt
// starts its threads detached, so one that a static destructor has stopped and waited for may
// still be on its way out when LeakSanitizer stops the world, and its tracer then crashes
// ("Tracer caught signal 11") although nothing leaked. Call first thing in main.
void settleThreadsAtExit();

} // namespace quorb::test
