#pragma once

namespace quorb::test {

// Once GoogleTest has taken its share of the tests, drops the sharding variables from the
// environment: a test that runs one test of its executable as a child process (with
// --gtest_filter) must have that child run it, whichever shard the parent ran in.
void keepShardingToThisProcess();

} // namespace quorb::test
