// The league on a faulty network: a hub and ten members, each in a network namespace of its
// own with its own game directory, key, binkd and clock, with delay, loss, a cut-off member,
// a member down for three days, a killed binkd and a restarted hub (league_bed.h). It passes
// when every board's latest standings stand in every board's table within the rounds' bound,
// and nothing was taken twice or refused but copies.
#include <iostream>

#include <gtest/gtest.h>

#include "tests/league_network/league_bed.h"
#include "tests/league_network/sandbox.h"

namespace kv::netbed {
namespace {

std::string missing;  // why the bed cannot run here

TEST(LeagueNetworkTest, TenMembersOnAFaultyNetworkAllReachTheSameCompleteTable) {
  if (!missing.empty()) GTEST_SKIP() << missing;
  BedResult r = RunLeagueBed({.members = 10, .progress = &std::cout});
  std::cout << DescribeFigures(r.figures);
  for (const std::string& p : r.problems) ADD_FAILURE() << p;
  if (!r.problems.empty()) std::cout << r.diagnostics;
  EXPECT_GT(r.figures.convergedRound, 0);
}

}  // namespace
}  // namespace kv::netbed

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  kv::netbed::missing = kv::netbed::MissingForBed();
  if (kv::netbed::missing.empty() && ::testing::GTEST_FLAG(list_tests) == false)
    kv::netbed::missing = kv::netbed::EnterSandbox();
  return RUN_ALL_TESTS();
}
