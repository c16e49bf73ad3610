// The installed Debian package, as a sysop uses it: the one documented command makes a game
// directory and runs the setup form, then a caller plays a hand with the installed program.
// A test only when KV_INSTALLED_PREFIX names the prefix the package went to (/usr);
// scripts/check-package.sh builds, installs and removes the package around it. With
// KV_INSTALLED_GAME_DIR the game directory (and the BBS folders beside it) is copied there at
// the end, and the second test brings the caller back to it after an upgrade
// (scripts/check-apt-repo.sh).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/testing/test_if_set.h"
#include "tests/testing/door_process.h"

namespace kv::e2e {
namespace {

using namespace std::chrono_literals;

::testing::AssertionResult WaitForEditing(DoorProcess& door, int row, int col) {
  return door.WaitUntil(
      [&] {
        CellInfo c = door.Cell(Screen::Console, row, col);
        return c.bg == 7 && c.fg == 0;
      },
      "the field at " + std::to_string(row) + "," + std::to_string(col) + " in edit");
}

void SysopMakesAGameDirectoryAndACallerPlays() {
  const fs::path prefix = std::getenv("KV_INSTALLED_PREFIX");
  const fs::path program = prefix / "games" / "kestovan";
  ASSERT_TRUE(fs::exists(program)) << program;
  EXPECT_TRUE(fs::exists(prefix / "games" / "kv40to41"));

  GameDir dir(GameDir::Install::No);
  // The command of the README, with this test's directory.
  const std::string command = "mkdir -p " + dir.Path().string() + " && cd " + dir.Path().string() + " && cp " +
                              (prefix / "share/games/kestovan").string() + "/KESTOVAN.* . && " + program.string() +
                              " SETUP";
  {
    DoorProcess setup(dir, {.line = LineKind::Local, .args = {"-c", command}, .program = "/bin/sh"});
    ASSERT_TRUE(setup.WaitForTextAt(Screen::Console, 18, 17, "Configuration File Not Found, Editing New File"));
    ASSERT_TRUE(setup.WaitForTextAt(Screen::Console, 16, 19, "Enter the name of your Bulletin Board System.",
                                    Scaled(10s)));
    ASSERT_TRUE(WaitForEditing(setup, 2, 21));
    // Multi-node, and ENiGMA's DOOR.SYS in a node directory named by %NODE%.
    setup.SendSysop("Package Test BBS\rSam Sysop\ry\r1\ry\r21\r");
    ASSERT_TRUE(setup.WaitForTextAt(Screen::Console, 5, 30, "ENiGMA         "));
    ASSERT_TRUE(WaitForEditing(setup, 5, 62));
    setup.SendSysop("\r../bbs/node%NODE%/\r../bbs/bulletins/kp.asc\r");
    // The ANSI name proposed is the ASCII one without its extension; the sysop adds "ans".
    ASSERT_TRUE(setup.WaitForTextAt(Screen::Console, 8, 32, "../bbs/bulletins/kp. "));
    ASSERT_TRUE(WaitForEditing(setup, 8, 52));
    setup.SendSysop("ans\r15\r2\r31\rInstalled from the package");
    ASSERT_TRUE(setup.WaitForTextAt(Screen::Console, 11, 22, "Installed from the package"));
    setup.SendSysop(keys::kEsc);
    ASSERT_TRUE(setup.WaitForTextAt(Screen::Console, 13, 18, "   Save configuration file [Y]es / [N]o ?    "));
    setup.SendSysop("y");
    ASSERT_TRUE(setup.WaitForText(Screen::Console, "    NOTE! NOTE! NOTE!", Scaled(10s)));
    EXPECT_TRUE(setup.Exits(0));
  }
  for (const char* name : {"KESTOVAN.SLB", "KESTOVAN.HPS", "KESTOVAN.ANS", "KESTOVAN.ASC"}) {
    EXPECT_TRUE(fs::is_regular_file(dir.File(name))) << name;
  }
  EXPECT_EQ(dir.ReadFile("KESTOVAN.CFG"),
            "1\r\nY\r\nPackage Test BBS\r\nSam Sysop\r\nDOOR.SYS\r\n../bbs/node%NODE%/\r\nLOG\r\n"
            "../bbs/bulletins/kp.asc\r\n../bbs/bulletins/kp.ans\r\nENiGMA\r\nInstalled from the package\r\n"
            "15\r\n2\r\n31\r\n");

  // Node 1's caller, on standard input and output as ENiGMA runs a stdio door.
  dir.WriteDoorSys();
  // On a shifted clock: on the real one, a visit started in the last hour of the day is asked
  // first to accept a time cut short by midnight.
  DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = kFakeStart, .env = {{"NODE", "1"}}, .program = program});
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "Press Any Key to continue", Scaled(Timeout(20000))));
  door.SendCaller(" ");
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "] Quit Before Playing", Scaled(Timeout(30000))));
  door.SendCaller("1");
  auto prompt = [&](const char* hand) {
    return door.WaitUntil(
        [&] {
          return door.RowText(Screen::Caller, 16).substr(18, 2) == hand &&
                 door.RowText(Screen::Caller, 21).find("Enter Command Or Wager:") != std::string::npos;
        },
        std::string("the prompt of hand ") + hand, Scaled(Timeout(20000)));
  };
  ASSERT_TRUE(prompt("01"));
  door.SendCaller("1\r");
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "Press Any Key...", Scaled(Timeout(20000))));
  door.SendCaller(" ");
  ASSERT_TRUE(prompt("02"));
  door.SendCaller("q\r");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 21, 48, "Quit Game [Y]es / [N]o"));
  door.SendCaller("y");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 21, 44, "View Score Board [Y]es / [N]o"));
  door.SendCaller("n");
  EXPECT_TRUE(door.WaitForText(Screen::Caller, "Closing the ENiGMA Door and Returning to Package Test BBS..."));
  EXPECT_TRUE(door.Exits(0, Scaled(Timeout(20000))));

  EXPECT_EQ(dir.DatSize(), 87u);
  auto log = dir.ReadLogLines();
  ASSERT_EQ(log.size(), 3u) << dir.ReadLog();
  EXPECT_EQ(log[1].substr(0, 15), "IN: JOHN SMITH ");
  EXPECT_FALSE(dir.ReadFile(dir.BulletinDir() / "kp.asc").empty());
  EXPECT_FALSE(dir.ReadFile(dir.BulletinDir() / "kp.ans").empty());
  if (const char* keep = std::getenv("KV_INSTALLED_GAME_DIR"); keep && *keep) {
    fs::remove_all(keep);
    fs::copy(dir.Root(), keep, fs::copy_options::recursive);
  }
}

// The same caller, the same day, in the game directory the first test left: the program of
// the newer package reads the score file of the older one and carries it on.
void TheCallerComesBackAfterAnUpgrade() {
  const fs::path prefix = std::getenv("KV_INSTALLED_PREFIX");
  const char* kept = std::getenv("KV_INSTALLED_GAME_DIR");
  ASSERT_TRUE(kept && *kept) << "KV_INSTALLED_GAME_DIR names the game directory the first visit left";
  GameDir dir(GameDir::Install::No);
  fs::copy(kept, dir.Root(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const std::vector<DatRecord> before = dir.ReadDat();
  ASSERT_EQ(before.size(), 1u);
  DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = kFakeStart, .env = {{"NODE", "1"}},
                         .program = prefix / "games" / "kestovan"});
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "Press Any Key to continue", Scaled(Timeout(20000))));
  door.SendCaller(" ");
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "] Quit Before Playing", Scaled(Timeout(30000))));
  door.SendCaller("1");
  const std::string hand = std::to_string(before[0].handsPlayed + 1);
  ASSERT_TRUE(door.WaitUntil(
      [&] {
        return door.RowText(Screen::Caller, 16).substr(18, 2) == std::string(2 - hand.size(), '0') + hand &&
               door.RowText(Screen::Caller, 21).find("Enter Command Or Wager:") != std::string::npos;
      },
      "the prompt of hand " + hand + ", where the first visit left off", Scaled(Timeout(20000))));
  door.SendCaller("q\r");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 21, 48, "Quit Game [Y]es / [N]o"));
  door.SendCaller("y");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 21, 44, "View Score Board [Y]es / [N]o"));
  door.SendCaller("n");
  EXPECT_TRUE(door.Exits(0, Scaled(Timeout(20000))));
  const std::vector<DatRecord> dat = dir.ReadDat();
  ASSERT_EQ(dat.size(), 1u);
  EXPECT_EQ(dat[0].name, "JOHN SMITH");
  EXPECT_EQ(dat[0].scoreRaw, before[0].scoreRaw);
  EXPECT_EQ(dat[0].lastPlayed, before[0].lastPlayed);
  EXPECT_EQ(dir.ReadLogLines().size(), 6u) << dir.ReadLog();
}

// Only where scripts/check-package.sh has installed the package and names its prefix.
[[maybe_unused]] const bool kInstalled =
    RegisterTestIfSet("KV_INSTALLED_PREFIX", "InstalledPackageE2eTest", "SysopMakesAGameDirectoryAndACallerPlays",
                      SysopMakesAGameDirectoryAndACallerPlays, __FILE__, __LINE__);
[[maybe_unused]] const bool kUpgraded =
    RegisterTestIfSet("KV_INSTALLED_GAME_DIR", "InstalledPackageE2eTest", "TheCallerComesBackAfterAnUpgrade",
                      TheCallerComesBackAfterAnUpgrade, __FILE__, __LINE__);

}  // namespace
}  // namespace kv::e2e
