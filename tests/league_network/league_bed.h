// A league of a hub and its member boards on a faulty network, run round after round as the
// boards' schedulers would run it, until every board's latest standings stand in every
// board's table.
//
// Each board has its own network namespace, game directory, key (kestovan LEAGUE KEYGEN),
// binkd (the configuration of examples/, its paths moved into the board's folder) and clock
// (libfaketime, a few minutes apart from the others'). A round sets every clock to the
// round's time, lets the boards' callers change their score files, runs every live member's
// "kestovan LEAGUE; binkd -p -P hub; kestovan LEAGUE" at once, fires the hub's timer once while
// they call (its league run meets its binkd's sessions at the busy flags) and once when they
// are done, and compares every board's table with what every board's score file holds. The
// faults, by the member's number (1 up, again for every ten members):
//   1 a slow link (delay, a low byte rate); member 1 has the biggest standings, and its
//     binkd is killed while it sends them, and the hub's binkd restarted while it sends them
//     again, each once as soon as a transfer is seen under way;
//   2, 3 delay with jitter;   4, 5 packet loss;   6 cut off for three rounds, running on;
//   7 down for three days (no run, no link), with standings it never got to send;
//   8, 9, 10 nothing but their clocks.
// It stops after a bounded number of rounds, and removes every process, namespace and folder
// it made (the sandbox's namespaces take whatever is left when it ends).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kv::netbed {

struct BedOptions {
  int members = 10;          // 1 to 30
  std::ostream* progress = nullptr;  // a line per round, when given
};

struct BedFigures {
  int members = 0;
  int rounds = 0;            // rounds run
  int convergedRound = 0;    // the round after which every table was complete; 0: never
  int lastChangeRound = 0;   // the last round in which a score file changed
  double setupSeconds = 0;   // network, boards, keys, the hub's binkd
  double convergeSeconds = 0;  // from the start of round 1 to the end of convergedRound
  double wallSeconds = 0;      // setup, rounds and tear-down
  std::vector<double> hubRunSeconds;  // the hub's league run, per round
  std::vector<double> roundSeconds;
  std::string killedMidTransfer;  // what was seen when the member's binkd was killed
  std::string hubRestarted;       // likewise for the hub's binkd
  int refusedCopies = 0;          // packets a mailer delivered twice, refused as old copies
  int resumedTransfers = 0;       // files the hub's binkd took up again at the offset it had
  int busyAtTheHub = 0;           // packets the hub's runs left for the next, a member's node busy
  int standingsAttached = 0, standingsReceived = 0, standingsTaken = 0, tablesTaken = 0, tablesAttached = 0;
};

struct BedResult {
  BedFigures figures;
  std::vector<std::string> problems;  // empty: converged, nothing lost, nothing taken twice
  std::string diagnostics;            // the boards' logs, when there are problems
};

BedResult RunLeagueBed(const BedOptions& options);

// The figures as lines for a person.
std::string DescribeFigures(const BedFigures& f);

}  // namespace kv::netbed
