// The league on a faulty network at the size of a real league: a hub and 30 members (or as
// many as the first argument says, 1 to 30), each in a network namespace of its own, with the
// faults of tests/league_network/league_bed.h. Prints a line per round, then the rounds and
// the time until every board's table was complete, and the hub's league run per round.
// Root only (network namespaces); elsewhere it says why and stops.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "tests/league_network/league_bed.h"
#include "tests/league_network/sandbox.h"

int main(int argc, char** argv) {
  const int members = argc > 1 ? std::atoi(argv[1]) : 30;
  if (members < 1 || members > 30) {
    std::fprintf(stderr, "usage: league_network_bench [members, 1 to 30]\n");
    return 2;
  }
  std::string why = kv::netbed::MissingForBed();
  if (why.empty()) why = kv::netbed::EnterSandbox();
  if (!why.empty()) {
    std::printf("league_network_bench: skipped: %s\n", why.c_str());
    return 0;
  }
  std::printf("The league on a faulty network: a hub and %d members\n", members);
  const kv::netbed::BedResult r = kv::netbed::RunLeagueBed({.members = members, .progress = &std::cout});
  std::cout << kv::netbed::DescribeFigures(r.figures);
  for (const std::string& p : r.problems) std::cout << "PROBLEM: " << p << "\n";
  if (!r.problems.empty()) std::cout << r.diagnostics;
  return r.problems.empty() ? 0 : 1;
}
