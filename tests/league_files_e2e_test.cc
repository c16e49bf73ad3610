// The league run's files against what a careless sysop, a killed run or the game's own
// monthly rollover can leave in its way. One board, no mailer: the run's outbound and
// inbound are folders that the tests fill and read themselves.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "league/packet.h"
#include "tests/harness/door_process.h"
#include "tests/harness/game_dir.h"
#include "tests/harness/piped_run.h"

namespace kv::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kKey = "kpl shared secret for the test league";
constexpr int64_t kPoint = 10000;

Timeout Long() { return Scaled(Timeout(30000)); }

std::vector<std::pair<std::string, std::string>> FakeTimeEnv(const std::string& when) {
  return {{"LD_PRELOAD", FakeTimeLibrary()}, {"FAKETIME", when}, {"FAKETIME_DONT_RESET", "1"},
          {"FAKETIME_NO_CACHE", "1"}};
}

// The board's league settings and key. Every test of this file writes them through here.
void WriteLeague(GameDir& dir, bool hub, const std::string& extra = "") {
  const fs::path root = dir.Root();
  dir.WriteFile(root / "kpl.key", std::string(kKey) + "\n");
  std::string s = "league KPL\nkey " + (root / "kpl.key").string() + "\nboard Lighthouse BBS\n" +
                  "outbound " + (root / "out").string() + "\ninbound " + (root / "in").string() + "\n" +
                  "bulletin-asc " + (dir.BulletinDir() / "league.asc").string() + "\n" +
                  "bulletin-ans " + (dir.BulletinDir() / "league.ans").string() + "\n";
  s += hub ? "address 21:3/100\nmember 21:3/101\n" : "address 21:3/101\nhub 21:3/100\n";
  dir.WriteFile("KESTOVAN.LGE", s + extra);
  fs::create_directories(root / "in");
  fs::create_directories(root / "out");
}

DatRecord Player(const std::string& name, int points, const std::string& lastPlayed) {
  DatRecord r;
  r.name = name;
  r.scoreRaw = points * kPoint;
  r.daysPlayed = 3;
  r.handsPlayed = 10;
  r.lastPlayed = lastPlayed;
  return r;
}

ChpRecord Champion(const std::string& gameMonthDate, int lastCheckDay) {
  ChpRecord c;
  c.monthChampName = "No Champ";
  c.gameMonthDate = gameMonthDate;
  c.allTimeName = "Nobody";
  c.lastCheckDay = static_cast<int16_t>(lastCheckDay);
  return c;
}

// Every staged packet of the board for the hub, by file name.
std::map<std::string, std::string> Staged(const GameDir& dir) {
  std::map<std::string, std::string> out;
  const fs::path folder = dir.Path() / "KESTOVAN.LGO" / "21-3-100";
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::directory_iterator(folder)) out[e.path().filename().string()] = dir.ReadFile(e.path());
  return out;
}

class LeagueFilesE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(KestovanBinary())) GTEST_SKIP() << KestovanBinary() << " is not built";
    if (FakeTimeLibrary().empty()) GTEST_SKIP() << "libfaketime is needed (Debian package faketime)";
    bool slb = false;
    for (const auto& f : dir.Installed()) slb = slb || f == "KESTOVAN.SLB";
    if (!slb) GTEST_SKIP() << "the screen library is not built";
    fs::remove(dir.File("KESTOVAN.ANS"));
    fs::remove(dir.File("KESTOVAN.ASC"));
    dir.WriteConfig();
    dir.WriteDoorSys();  // JOHN SMITH
  }

  PipedRun League(const std::string& when, const fs::path& program = {}, std::vector<std::string> before = {}) {
    std::vector<std::string> args = std::move(before);
    if (!program.empty()) args.push_back(KestovanBinary().string());
    args.push_back("LEAGUE");
    return RunPiped(dir, {.args = args, .env = FakeTimeEnv(when), .program = program, .timeout = Long()});
  }

  // March's closing scores of two players, and the champion file still in March.
  void EndOfMarch() {
    dir.WriteChp(Champion("03-01-2026", 31));
    dir.WriteDat({Player("ALICE ANDERS", 300, "03-30-2026"), Player("BOB BAKER", 950, "03-31-2026")});
  }

  GameDir dir;
};

// The first caller of April starts the rollover; a league run comes between its steps:
// after the closing standings were saved and before the champion file names April. Under
// strace the rollover waits three seconds in front of that write, every time.
TEST_F(LeagueFilesE2eTest, ALeagueRunDuringTheRolloverNeverSendsTheClosingMonthEmpty) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  WriteLeague(dir, false);
  EndOfMarch();
  // The game's clock is shifted, strace's own is not (its delay runs on the real clock).
  std::vector<std::string> args = {"-f", "-o", "/dev/null", "-P", "KESTOVAN.CHP", "-e", "trace=pwrite64", "-e",
                                   "inject=pwrite64:delay_enter=3000000:when=1"};
  for (const auto& [k, v] : FakeTimeEnv("@2026-04-01 09:00:00")) args.insert(args.end(), {"-E", k + "=" + v});
  args.insert(args.end(), {KestovanBinary().string(), "FOSSIL"});
  DoorOptions slow{.args = args, .program = "/usr/bin/strace"};
  DoorProcess door(dir, slow);
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "Press Any Key to continue", Long()));
  door.SendCaller(" ");
  // The closing standings are saved: the rollover is between its steps now.
  ASSERT_TRUE(door.WaitUntil([&] { return dir.Exists("KESTOVAN.LGF"); }, "KESTOVAN.LGF", Long()));
  ASSERT_EQ(dir.ReadChp()->gameMonthDate.substr(0, 2), "03");
  PipedRun run = League("@2026-04-01 09:00:01");
  EXPECT_TRUE(run.status.Exited(0)) << run.err;
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "] Quit Before Playing", Long()));
  door.SendCaller("4");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 12, 30, "quit before you play?"));
  door.SendCaller("y");
  ASSERT_TRUE(door.Exits(0, Long()));
  // A run after the rollover: whatever the first one left is sent now.
  run = League("@2026-04-01 09:10:00");
  EXPECT_TRUE(run.status.Exited(0)) << run.err;

  // Every packet of March that went out holds March's two players.
  int march = 0;
  for (const auto& [name, bytes] : Staged(dir)) {
    if (name.find("-2026-03-") == std::string::npos) continue;
    ++march;
    EXPECT_THAT(bytes, HasSubstr("BOB%20BAKER")) << name;
    EXPECT_THAT(bytes, HasSubstr("ALICE%20ANDERS")) << name;
  }
  EXPECT_EQ(march, 1);
  EXPECT_FALSE(dir.Exists("KESTOVAN.LGF"));
  EXPECT_EQ(dir.ReadChp()->gameMonthDate.substr(0, 2), "04");
}

}  // namespace
}  // namespace kv::e2e
