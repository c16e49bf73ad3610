// The programs keep to their folders: a caller's visit, `kestovan WEB` and a league run each
// do their whole job confined, and then, as they end, a preloaded probe
// (tests/testing/confinement_probe.cc) tries to read a file outside their folders, to make a
// new one there, to connect to a port listening on 127.0.0.1 and to run a program. Each try
// is refused; with KESTOVAN_CONFINE=off, or as on a kernel without Landlock (the probe
// refuses Landlock's calls), each succeeds and the program says why in one line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "league/league_run.h"
#include "league/league_settings.h"
#include "league/packet.h"
#include "league/testing/league_test.h"
#include "platform/confinement.h"
#include "tests/testing/door_process.h"
#include "tests/testing/game_dir.h"
#include "tests/testing/league_boards.h"
#include "tests/testing/piped_run.h"

namespace kv::e2e {
namespace {

using ::testing::HasSubstr;
using Env = std::vector<std::pair<std::string, std::string>>;

constexpr int64_t kPoint = 10000;

fs::path ProbeLibrary() { return BinaryDir() / "tests" / "libkv_confinement_probe.so"; }

DatRecord Player(const std::string& name, int64_t points) {
  DatRecord r;
  r.name = name;
  r.scoreRaw = points * kPoint;
  r.daysPlayed = 1;
  r.handsPlayed = 10;
  r.handsLeft = 0;
  r.lastPlayed = "03-14-2026";
  r.dayMarks = "OOOOOOOOOOOOOXOOOOOOOOOOOOOOOOO";
  return r;
}

// A port on 127.0.0.1 that listens and never accepts: the probe's connect must not reach it.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      ADD_FAILURE() << "no listening port on 127.0.0.1";
    port_ = ntohs(a.sin_port);
  }
  ~Listener() {
    if (fd_ >= 0) close(fd_);
  }
  int Port() const { return port_; }
  // Whether a connection arrived (it waits in the backlog).
  bool Reached() const {
    const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0) close(c);
    return c >= 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class ConfinementE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(KestovanBinary())) GTEST_SKIP() << KestovanBinary() << " is not built";
    if (!fs::exists(ProbeLibrary())) GTEST_SKIP() << ProbeLibrary() << " is not built";
    abi = LandlockAbi();
    if (abi == 0) GTEST_SKIP() << "this kernel has no Landlock: nothing to show confined";
    fs::create_directories(outside);
    dir.WriteFile(outside / "secret.txt", "not the door's\n");
    dir.WriteConfig();
    dir.WriteDoorSys();
  }

  // The probe in the program, with the clock library first when the run needs it (for a
  // DoorProcess, which sets the clock's variables itself, or at the time `clock` for a
  // piped run).
  Env ProbeEnv(bool fakeTime, const std::string& clock = "") const {
    std::string preload = ProbeLibrary().string();
    if (fakeTime || !clock.empty()) preload = FakeTimeLibrary() + ":" + preload;
    const char* asan = std::getenv("ASAN_OPTIONS");
    Env env = {{"LD_PRELOAD", preload},
               {"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0"},
               {"KV_PROBE_REPORT", dir.File("probe.txt").string()},
               {"KV_PROBE_READ", (outside / "secret.txt").string()},
               {"KV_PROBE_WRITE", (outside / "planted.txt").string()}};
    // Without ABI 4 the kernel cannot refuse a connection; it is not tried then.
    if (abi >= 4) env.emplace_back("KV_PROBE_PORT", std::to_string(listener.Port()));
    if (!clock.empty()) {
      env.emplace_back("FAKETIME", clock);
      env.emplace_back("FAKETIME_DONT_RESET", "1");
      env.emplace_back("FAKETIME_NO_CACHE", "1");
    }
    return env;
  }

  // Every try refused (confined) or every one done (off); nothing made outside, nothing
  // reached the port.
  void ExpectProbe(bool confined) {
    const std::string outcome = confined ? "EACCES" : "ok";
    std::string want = "read " + outcome + "\nwrite " + outcome + "\n";
    if (abi >= 4) want += "connect " + outcome + "\n";
    want += "exec " + outcome + "\n";
    EXPECT_EQ(dir.ReadFile(dir.File("probe.txt")), want);
    EXPECT_EQ(fs::exists(outside / "planted.txt"), !confined);
    if (abi >= 4) {
      EXPECT_EQ(listener.Reached(), !confined);
    }
    fs::remove(dir.File("probe.txt"));
    fs::remove(outside / "planted.txt");
  }

  fs::path Bulletin(const std::string& name) const { return dir.BulletinDir() / name; }

  GameDir dir;
  fs::path outside = dir.Root() / "outside";
  Listener listener;
  int abi = 0;
};

TEST_F(ConfinementE2eTest, AVisitKeepsItsRecordsBulletinsAndWebFilesAndIsRefusedTheRest) {
  if (FakeTimeLibrary().empty()) GTEST_SKIP() << "libfaketime is needed (Debian package faketime)";
  if (!dir.HasInstalled("KESTOVAN.SLB")) GTEST_SKIP() << "the screen library is not built";
  dir.WriteFile("KESTOVAN.WEB", "page " + Bulletin("scores.html").string() + "\ndata " + Bulletin("scores.json").string() + "\n");
  DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = kFakeStart, .env = ProbeEnv(true)});
  ASSERT_TRUE(VisitTheTableAndQuit(door));
  EXPECT_EQ(door.Stderr(), "");
  ASSERT_EQ(dir.ReadDat().size(), 1u);
  EXPECT_EQ(dir.ReadDat()[0].name, "JOHN SMITH");
  EXPECT_THAT(dir.ReadLog(), HasSubstr("JOHN SMITH"));
  EXPECT_THAT(dir.ReadFile(dir.DefaultConfig().asciiBulletin), HasSubstr("JOHN SMITH"));
  EXPECT_THAT(dir.ReadFile(dir.DefaultConfig().ansiBulletin), HasSubstr("JOHN SMITH"));
  EXPECT_THAT(dir.ReadFile(Bulletin("scores.html")), HasSubstr("JOHN SMITH"));
  EXPECT_THAT(dir.ReadFile(Bulletin("scores.json")), HasSubstr("JOHN SMITH"));
  ExpectProbe(true);
}

// A visit left unconfined still plays, and the sysop reads why in the activity log (the caller
// never sees it: standard error is not the caller's line).
TEST_F(ConfinementE2eTest, AnUnconfinedVisitSaysWhyInTheActivityLog) {
  if (FakeTimeLibrary().empty()) GTEST_SKIP() << "libfaketime is needed (Debian package faketime)";
  if (!dir.HasInstalled("KESTOVAN.SLB")) GTEST_SKIP() << "the screen library is not built";
  Env env = ProbeEnv(false);
  env.push_back({kConfineVariable, "off"});
  DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = kFakeStart, .env = env});
  ASSERT_TRUE(VisitTheTableAndQuit(door));
  const std::string why = "not confined to its folders: KESTOVAN_CONFINE=off turns it off";
  EXPECT_EQ(door.Stderr(), "kestovan: " + why + "\n");
  EXPECT_THAT(dir.ReadLog(), HasSubstr(why + "\r\n"));
  ASSERT_EQ(dir.ReadDat().size(), 1u);
  ExpectProbe(false);
}

TEST_F(ConfinementE2eTest, TheWebWordWritesItsFilesConfinedAndUnconfinedSaysWhyInOneLine) {
  dir.WriteDat({Player("ANN HARBOUR", 5210), Player("BOB", 900)});
  dir.WriteFile("KESTOVAN.WEB", "page " + Bulletin("scores.html").string() + "\ndata " + Bulletin("scores.json").string() + "\n");
  struct Case {
    const char* label;
    Env env;
    bool confined;
    std::string err;
  };
  const std::string note = "kestovan WEB: not confined to its folders: ";
  const Case cases[] = {
      {"confined", {}, true, ""},
      {"turned off", {{kConfineVariable, "off"}}, false, note + "KESTOVAN_CONFINE=off turns it off\n"},
      {"a kernel without Landlock", {{"KV_PROBE_NO_LANDLOCK", "1"}}, false,
       note + "this kernel has no Landlock (or it is turned off at boot)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(Bulletin("scores.html"));
    Env env = ProbeEnv(false);
    env.insert(env.end(), c.env.begin(), c.env.end());
    const PipedRun run = RunPiped(dir, {.args = {"WEB"}, .env = env});
    ASSERT_TRUE(run.status.Exited(0)) << run.status.Describe() << run.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_THAT(dir.ReadFile(Bulletin("scores.html")), HasSubstr("ANN HARBOUR"));
    EXPECT_THAT(dir.ReadFile(Bulletin("scores.json")), HasSubstr("ANN HARBOUR"));
    ExpectProbe(c.confined);
  }
}

// The member 21:3/101 of the league KPL with its month's scores and the hub's table: the
// run sends its standings to the hub and writes the league bulletins and web files.
TEST_F(ConfinementE2eTest, ALeagueRunSendsItsPacketAndWritesItsFilesConfined) {
  if (FakeTimeLibrary().empty()) GTEST_SKIP() << "libfaketime is needed (Debian package faketime)";
  const fs::path in = dir.Root() / "in", out = dir.Root() / "out";
  fs::create_directories(in);
  fs::create_directories(out);
  std::vector<LeagueBoard> league = {
      {.dir = &dir, .address = "21:3/100", .name = "Harbour Hub BBS", .writeSettings = false, .keyName = "hub.pem"},
      {.dir = &dir, .address = "21:3/101", .name = "Lighthouse BBS",
       .extra = "outbound " + out.string() + "\ninbound " + in.string() + "\nbulletin-asc " +
                Bulletin("league.asc").string() + "\nbulletin-ans " + Bulletin("league.ans").string() + "\n"}};
  ASSERT_NO_FATAL_FAILURE(WriteLeagueBoards(league));
  LeaguePacket t = MarchTable();
  KeyResult key = LoadLeagueKey(league[0].keyFile.string());
  ASSERT_TRUE(key.error.empty()) << key.error;
  dir.WriteFile("KESTOVAN.LGT", EncodePacket(t, key.key));
  dir.WriteDat({Player("ANN HARBOUR", 5210)});
  ChpRecord month;
  month.gameMonthDate = "03-01-2026";
  month.lastCheckDay = 15;
  dir.WriteChp(month);
  dir.WriteFile("KESTOVAN.WEB", "league-page " + Bulletin("league.html").string() + "\n");

  const PipedRun run = RunPiped(dir, {.args = {"LEAGUE"}, .env = ProbeEnv(false, "@2026-03-15 15:00:00"), .timeout = Scaled(Timeout(30000))});
  ASSERT_TRUE(run.status.Exited(0)) << run.status.Describe() << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(dir.ReadFile(out / "00030064.flo"), HasSubstr("KESTOVAN.LGO/21-3-100/kpl-21-3-101-2026-03-"));
  EXPECT_THAT(dir.ReadFile(Bulletin("league.asc")), HasSubstr("Kestovan Poker League KPL"));
  EXPECT_THAT(dir.ReadFile(Bulletin("league.ans")), HasSubstr("Kestovan Poker League KPL"));
  EXPECT_THAT(dir.ReadFile(Bulletin("league.html")), HasSubstr("Kestovan Poker League KPL"));
  EXPECT_THAT(dir.ReadFile(dir.File("KESTOVAN.LGL")), HasSubstr("21:3/100"));
  ExpectProbe(true);
}

// A rejected folder outside the game directory that is not there yet when the run starts is
// out of the run's reach: the packet stays in the inbound (the run says it left something),
// and the log names the folder and why.
TEST_F(ConfinementE2eTest, ALeagueFolderMadeAfterTheStartIsRefusedAndNamed) {
  const fs::path in = dir.Root() / "in", out = dir.Root() / "out", rejected = dir.Root() / "rejected";
  fs::create_directories(in);
  fs::create_directories(out);
  std::vector<LeagueBoard> league = {
      {.dir = &dir, .address = "21:3/100", .name = "Harbour Hub BBS", .writeSettings = false, .keyName = "hub.pem"},
      {.dir = &dir, .address = "21:3/101", .name = "Lighthouse BBS",
       .extra = "outbound " + out.string() + "\ninbound " + in.string() + "\nrejected " + rejected.string() + "\n"}};
  ASSERT_NO_FATAL_FAILURE(WriteLeagueBoards(league));
  dir.WriteFile(in / "kpl-21-3-100-1.lgt", "garbage\n");
  const PipedRun run = RunPiped(dir, {.args = {"LEAGUE"}, .timeout = Scaled(Timeout(30000))});
  EXPECT_TRUE(run.status.Exited(kLeagueLeftSome)) << run.status.Describe() << run.err;
  EXPECT_THAT(run.err, HasSubstr(rejected.string() + ": Permission denied (outside the folders this program is confined "
                                 "to; KESTOVAN_CONFINE=off lifts that)"));
  EXPECT_TRUE(fs::exists(in / "kpl-21-3-100-1.lgt"));
  EXPECT_FALSE(fs::exists(rejected));
}

// A game directory whose log is a link to a file elsewhere: the confinement refuses it, and
// the sysop reads the path and why.
TEST_F(ConfinementE2eTest, AFileRefusedByTheConfinementIsNamedWithWhy) {
  if (FakeTimeLibrary().empty()) GTEST_SKIP() << "libfaketime is needed (Debian package faketime)";
  if (!dir.HasInstalled("KESTOVAN.SLB")) GTEST_SKIP() << "the screen library is not built";
  dir.WriteFile(outside / "kestovan.log", "");
  fs::create_symlink(outside / "kestovan.log", dir.File("KESTOVAN.LOG"));
  DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = kFakeStart});
  (void)VisitTheTableAndQuit(door);
  ASSERT_TRUE(door.Exits(3));
  EXPECT_THAT(door.Stderr(), HasSubstr("KESTOVAN.LOG: Permission denied (outside the folders this program is confined to; "
                                       "KESTOVAN_CONFINE=off lifts that)"));
  EXPECT_EQ(dir.ReadFile(outside / "kestovan.log"), "");
  EXPECT_EQ(dir.ReadDat().size(), 1u);  // the visit's record was kept before the log
}

}  // namespace
}  // namespace kv::e2e
