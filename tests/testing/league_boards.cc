/*
 * Works in two passes: the first makes every board's key pair, the second writes the settings,
 * because the hub's file needs the members' public keys and each member's file needs the hub's. A
 * key that cannot be made ends the work before any settings are written.
 */
#include "tests/testing/league_boards.h"

#include <gtest/gtest.h>

#include "tests/testing/piped_run.h"

namespace kv::e2e {

void WriteLeagueBoards(std::vector<LeagueBoard>& boards) {
  for (LeagueBoard& b : boards) {
    b.keyFile = b.dir->Root() / b.keyName;
    PipedRun run = RunPiped(*b.dir, {.args = {"LEAGUE", "KEYGEN", b.keyFile.string()}});
    if (!run.status.Exited(0) || run.out.empty() || run.out.back() != '\n') {
      ADD_FAILURE() << "kestovan LEAGUE KEYGEN " << b.keyFile << ": " << run.out << run.err;
      return;
    }
    const std::string text = run.out.substr(0, run.out.size() - 1);
    // With its final newline cut off, the output is taken from after the last newline left. When
    // there is none, rfind gives npos and npos + 1 is 0, so a single line is taken whole.
    b.publicKey = text.substr(text.rfind('\n') + 1);
  }
  for (LeagueBoard& b : boards) {
    if (!b.writeSettings) continue;
    std::string s = "# the test league\n"
                    "league        KPL\n"
                    "key           " + b.keyFile.string() + "\n"
                    "address       " + b.address + "\n"
                    "board         " + b.name + "   # shown in the table\n" + b.extra;
    if (&b == &boards.front()) {
      for (size_t i = 1; i < boards.size(); ++i)
        s += "member        " + boards[i].address + " " + boards[i].publicKey + "\n";
    } else {
      s += "hub           " + boards.front().address + " " + boards.front().publicKey + "\n";
    }
    b.dir->WriteFile("KESTOVAN.LGE", s);
  }
}

}  // namespace kv::e2e
