// The league between three boards over a real FTN mailer: Debian's binkd carries the
// packets between a hub and two members on 127.0.0.1, with session passwords, each board
// with its own game directory, inbound and outbound, and its own key made with
// `kestovan LEAGUE KEYGEN`. Callers play real visits; the league
// runs and the mailer polls go round as a sysop's scheduler would run them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "league/packet.h"
#include "league/signing.h"
#include "league/testing/league_test.h"
#include "tests/testing/door_process.h"
#include "tests/testing/free_port.h"
#include "tests/testing/game_dir.h"
#include "tests/testing/league_boards.h"
#include "tests/testing/piped_run.h"

namespace kv::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kBinkd = "/usr/sbin/binkd";

struct Ran {
  int status = -1;   // exit status, -1 when killed or timed out
  std::string output;  // standard output and error
};

// Runs a program in cwd with extra environment, waits at most 60 seconds.
Ran RunProgram(const fs::path& cwd, const std::vector<std::string>& argv,
               const std::vector<std::pair<std::string, std::string>>& env = {}) {
  const fs::path out = cwd / ".run-output";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    CloseFrom3Except(-1, -1);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  Ran r;
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + Scaled(Timeout(60000));
  for (;;) {
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      r.output = "(timed out) ";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  std::ifstream in(out);
  r.output += std::string(std::istreambuf_iterator<char>(in), {});
  fs::remove(out);
  return r;
}

std::vector<std::pair<std::string, std::string>> FakeTimeEnv(const std::string& when) {
  return {{"LD_PRELOAD", FakeTimeLibrary()}, {"FAKETIME", when}, {"FAKETIME_DONT_RESET", "1"},
          {"FAKETIME_NO_CACHE", "1"}};
}

struct Board {
  std::string name;
  std::string address;  // 21:3/10x
  std::string player;   // the caller of its real visit
  int port = 0;
  std::unique_ptr<GameDir> dir;
  fs::path keyFile;       // its own private key
  std::string publicKey;  // as KEYGEN printed it

  fs::path Ftn() const { return dir->Root() / "ftn"; }
  fs::path Inbound() const { return Ftn() / "inbound"; }
  fs::path Outbound() const { return Ftn() / "outbound"; }
  fs::path Asc() const { return dir->BulletinDir() / "league.asc"; }
  fs::path Ans() const { return dir->BulletinDir() / "league.ans"; }
  std::string Table() const { return dir->ReadFile("KESTOVAN.LGT"); }
};

class LeagueE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(KestovanBinary())) GTEST_SKIP() << KestovanBinary() << " is not built";
    if (FakeTimeLibrary().empty()) GTEST_SKIP() << "libfaketime is needed (Debian package faketime)";
    if (!fs::exists(kBinkd)) GTEST_SKIP() << "binkd is needed (Debian package binkd)";
    const char* names[] = {"Harbour Hub BBS", "Lighthouse BBS", "Dockside BBS"};
    const char* players[][2] = {{"Anna", "Hub"}, {"Ben", "One"}, {"Cara", "Two"}};
    for (int i = 0; i < 3; ++i) {
      Board b;
      b.name = names[i];
      b.address = "21:3/" + std::to_string(100 + i);
      b.player = std::string(players[i][0]) + " " + players[i][1];
      b.port = FreePort();
      b.dir = std::make_unique<GameDir>();
      if (!b.dir->HasInstalled("KESTOVAN.SLB")) GTEST_SKIP() << "the screen library is not built";
      b.dir->WriteConfig();
      Caller c;
      c.firstName = players[i][0];
      c.lastName = players[i][1];
      b.dir->WriteDoorSys(c);
      for (const char* d : {"inbound", "outbound", "temp"}) fs::create_directories(b.Ftn() / d);
      boards_.push_back(std::move(b));
    }
    std::vector<LeagueBoard> league;
    for (Board& b : boards_) {
      league.push_back({.dir = b.dir.get(), .address = b.address, .name = b.name,
                        .extra = "outbound      " + b.Outbound().string() + "\n"
                                 "inbound       " + b.Inbound().string() + "\n"
                                 "bulletin-asc  " + b.Asc().string() + "\n"
                                 "bulletin-ans  " + b.Ans().string() + "\n"});
      WriteBinkdConfig(b);
    }
    ASSERT_NO_FATAL_FAILURE(WriteLeagueBoards(league));
    for (size_t i = 0; i < boards_.size(); ++i) {
      boards_[i].keyFile = league[i].keyFile;
      boards_[i].publicKey = league[i].publicKey;
    }
  }

  void TearDown() override {
    if (hubMailer_ > 0) {
      kill(hubMailer_, SIGTERM);
      waitpid(hubMailer_, nullptr, 0);
    }
  }

  Board& Hub() { return boards_[0]; }

  // Every board knows the others with their session passwords; the hub answers calls.
  void WriteBinkdConfig(Board& b) {
    std::string c = "domain fidonet " + b.Outbound().string() + " 21\n"
                    "address " + b.address + "@fidonet\n"
                    "sysname \"" + b.name + "\"\nsysop \"Sysop\"\nlocation \"Test\"\nnodeinfo 115200,TCP,BINKP\n"
                    "inbound " + b.Inbound().string() + "\n"
                    "inbound-nonsecure " + (b.Ftn() / "insecure").string() + "\n"
                    "temp-inbound " + (b.Ftn() / "temp").string() + "\n"
                    "iport " + std::to_string(b.port) + "\n"
                    "pid-file " + (b.Ftn() / "binkd.pid").string() + "\n"
                    "log " + (b.Ftn() / "binkd.log").string() + "\nloglevel 4\nconlog 0\n";
    for (const Board& o : boards_) {
      if (&o == &b) continue;
      // A session password per hub-member pair.
      const Board& member = &b == &Hub() ? o : b;
      c += "node " + o.address + "@fidonet 127.0.0.1:" + std::to_string(o.port) + " pw" +
           member.address.substr(5) + "\n";
    }
    fs::create_directories(b.Ftn() / "insecure");
    b.dir->WriteFile(b.Ftn() / "binkd.cfg", c);
  }

  void StartHubMailer() {
    hubMailer_ = fork();
    if (hubMailer_ == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      CloseFrom3Except(-1, -1);
      const std::string cfg = (Hub().Ftn() / "binkd.cfg").string();
      execl(kBinkd, kBinkd, "-s", cfg.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Ready when it listens.
    for (int i = 0; i < 500; ++i) {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(Hub().port));
      bool up = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(fd);
      if (up) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "the hub's binkd does not listen";
  }

  // A member's mailer calls the hub, sends what waits and takes what waits for it.
  void Poll(Board& member) {
    Ran r = RunProgram(member.Ftn(), {kBinkd, "-p", "-P", Hub().address, (member.Ftn() / "binkd.cfg").string()});
    ASSERT_EQ(r.status, 0) << r.output;
  }

  Ran League(Board& b, const std::string& when) {
    return RunProgram(b.dir->Path(), {KestovanBinary().string(), "LEAGUE"}, FakeTimeEnv(when));
  }

  void LeagueOk(Board& b, const std::string& when) {
    Ran r = League(b, when);
    ASSERT_EQ(r.status, 0) << b.name << ": " << r.output;
  }

  // Members send, the hub merges and answers, the members take the table.
  void Round(const std::string& when, const std::vector<Board*>& polling) {
    for (size_t i = 1; i < boards_.size(); ++i) ASSERT_NO_FATAL_FAILURE(LeagueOk(boards_[i], when));
    for (Board* m : polling) ASSERT_NO_FATAL_FAILURE(Poll(*m));
    ASSERT_NO_FATAL_FAILURE(LeagueOk(Hub(), when));
    for (Board* m : polling) ASSERT_NO_FATAL_FAILURE(Poll(*m));
    for (size_t i = 1; i < boards_.size(); ++i) ASSERT_NO_FATAL_FAILURE(LeagueOk(boards_[i], when));
  }
  void Round(const std::string& when) { Round(when, {&boards_[1], &boards_[2]}); }

  // One real visit: a wagered hand, then quit at the second and decline the score board.
  void PlayVisit(Board& b, const std::string& when) {
    DoorProcess door(*b.dir, {.args = {"FOSSIL"}, .fakeTime = "@" + when + " x10"});
    ASSERT_TRUE(door.WaitForText(Screen::Caller, "Press Any Key to continue", Scaled(Timeout(20000))));
    door.SendCaller(" ");
    ASSERT_TRUE(door.WaitForText(Screen::Caller, "] Quit Before Playing", Scaled(Timeout(30000))));
    door.SendCaller("1");
    ASSERT_TRUE(door.WaitForText(Screen::Caller, "Enter Command Or Wager:", Scaled(Timeout(20000))));
    door.SendCaller("1\r");
    ASSERT_TRUE(door.WaitForText(Screen::Caller, "Press Any Key...", Scaled(Timeout(20000))));
    door.SendCaller(" ");
    ASSERT_TRUE(door.WaitUntil([&] { return door.RowText(Screen::Caller, 16).substr(18, 2) == "02"; }, "hand 2"));
    ASSERT_TRUE(door.WaitForText(Screen::Caller, "Enter Command Or Wager:", Scaled(Timeout(20000))));
    door.SendCaller("q\r");
    ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 21, 48, "Quit Game [Y]es / [N]o"));
    door.SendCaller("y");
    ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 21, 44, "View Score Board [Y]es / [N]o"));
    door.SendCaller("n");
    ASSERT_TRUE(door.Exits(0, Scaled(Timeout(20000))));
  }

  // A packet as a board of the league would make it, signed with that board's key, for the
  // attacks below.
  static std::string Standings(const std::string& from, uint64_t sequence, const Board& signer,
                               const std::string& player, int64_t points = 99999) {
    LeaguePacket p;
    p.league = "KPL";
    p.from = *ParseFtnAddress(from);
    p.month = MonthOf(2026, 3);
    p.sequence = sequence;
    p.created = 1;
    p.limits = BoardLimits{10, 3};
    p.boards.push_back({p.from, "Somebody"});
    p.rows.push_back({p.from, player, FixedPoints::FromPoints(points), 1, 10});
    return EncodePacket(p, KeyOf(signer));
  }
  static SigningKey KeyOf(const Board& b) {
    KeyResult k = LoadLeagueKey(b.keyFile.string());
    EXPECT_EQ(k.error, "");
    return std::move(k.key);
  }

  std::vector<Board> boards_;
  pid_t hubMailer_ = -1;
};

TEST_F(LeagueE2eTest, ThreeBoardsShareOneTableAndOneChampion) {
  ASSERT_NO_FATAL_FAILURE(StartHubMailer());
  for (Board& b : boards_) ASSERT_NO_FATAL_FAILURE(PlayVisit(b, "2026-03-15 14:05:00"));
  ASSERT_NO_FATAL_FAILURE(Round("@2026-03-15 15:00:00"));

  // Every board holds the players of all three, in its table and its bulletins.
  for (Board& b : boards_) {
    SCOPED_TRACE(b.name);
    const std::string asc = b.dir->ReadFile(b.Asc()), ans = b.dir->ReadFile(b.Ans());
    for (const Board& o : boards_) {
      std::string upper = o.player;
      for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      EXPECT_THAT(asc, HasSubstr(upper));
      EXPECT_THAT(ans, HasSubstr(upper));
      EXPECT_THAT(asc, HasSubstr(o.name.substr(0, 16)));
      EXPECT_THAT(b.Table(), HasSubstr("board " + o.address));
    }
    EXPECT_EQ(b.Table(), Hub().Table());
  }

  // A run with nothing new rewrites no file.
  const auto tableTime = fs::last_write_time(boards_[1].dir->File("KESTOVAN.LGT"));
  const auto stateTime = fs::last_write_time(boards_[1].dir->File("KESTOVAN.LGS"));
  ASSERT_NO_FATAL_FAILURE(LeagueOk(boards_[1], "@2026-03-15 15:30:00"));
  EXPECT_EQ(fs::last_write_time(boards_[1].dir->File("KESTOVAN.LGT")), tableTime);
  EXPECT_EQ(fs::last_write_time(boards_[1].dir->File("KESTOVAN.LGS")), stateTime);
  EXPECT_TRUE(fs::is_empty(boards_[1].Outbound()));

  // The second member's mailer is down for a round: the first member's new player
  // reaches the hub, and the table waits in the hub's outbound.
  Board& one = boards_[1];
  Board& two = boards_[2];
  auto dat = one.dir->ReadDat();
  DatRecord late;
  late.name = "DORA LATE";
  late.scoreRaw = 5000 * 10000LL;
  late.daysPlayed = 1;
  late.handsPlayed = 10;
  late.lastPlayed = "03-16-2026";
  dat.push_back(late);
  one.dir->WriteDat(dat);
  // A copy of the packet on its way, for a replay later.
  ASSERT_NO_FATAL_FAILURE(LeagueOk(one, "@2026-03-16 10:00:00"));
  std::string replayed;
  for (const auto& e : fs::directory_iterator(one.dir->Path() / "KESTOVAN.LGO" / "21-3-100"))
    replayed = one.dir->ReadFile(e.path());
  ASSERT_THAT(replayed, HasSubstr("DORA%20LATE"));
  ASSERT_NO_FATAL_FAILURE(Round("@2026-03-16 10:00:00", {&one}));
  EXPECT_THAT(Hub().Table(), HasSubstr("DORA%20LATE"));
  EXPECT_THAT(one.Table(), HasSubstr("DORA%20LATE"));
  EXPECT_THAT(two.Table(), Not(HasSubstr("DORA%20LATE")));
  EXPECT_FALSE(fs::is_empty(Hub().Outbound()));
  // Back up: it catches up.
  ASSERT_NO_FATAL_FAILURE(Round("@2026-03-16 11:00:00"));
  EXPECT_THAT(two.Table(), HasSubstr("DORA%20LATE"));
  EXPECT_EQ(two.Table(), Hub().Table());
  EXPECT_THAT(two.dir->ReadFile(two.Asc()), HasSubstr("DORA LATE"));

  // Two tables of the same size reach a member before its next league run: both arrive (a
  // name of their own each), the newest is taken and both leave the inbound.
  auto hubDat = Hub().dir->ReadDat();
  DatRecord hugo = late;
  hugo.name = "HUGO HUB";
  hugo.scoreRaw = 300 * 10000LL;
  hubDat.push_back(hugo);
  Hub().dir->WriteDat(hubDat);
  ASSERT_NO_FATAL_FAILURE(LeagueOk(Hub(), "@2026-03-16 11:10:00"));
  ASSERT_NO_FATAL_FAILURE(Poll(one));
  hubDat.back().scoreRaw = 310 * 10000LL;
  Hub().dir->WriteDat(hubDat);
  ASSERT_NO_FATAL_FAILURE(LeagueOk(Hub(), "@2026-03-16 11:20:00"));
  ASSERT_NO_FATAL_FAILURE(Poll(one));
  EXPECT_EQ(std::distance(fs::directory_iterator(one.Inbound()), fs::directory_iterator()), 2);
  ASSERT_NO_FATAL_FAILURE(LeagueOk(one, "@2026-03-16 11:30:00"));
  EXPECT_EQ(one.Table(), Hub().Table());
  EXPECT_THAT(one.Table(), HasSubstr("player 21:3/100 3100000 1 10 HUGO%20HUB"));
  EXPECT_TRUE(fs::is_empty(one.Inbound()));
  ASSERT_NO_FATAL_FAILURE(Round("@2026-03-16 11:40:00"));

  // Packets the hub must refuse, with nothing lost: one member's signed as the other, a
  // replayed one, a cut one, one from a board that is not a member, one with a score play
  // cannot give and one of version 1 (the shared key of earlier versions).
  const std::string held = Hub().Table();
  // Milliseconds, as sequence numbers count: after every real packet so far, before the
  // hub's clock.
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 16;
  local.tm_hour = 11;
  local.tm_min = 59;
  local.tm_isdst = -1;
  const uint64_t soon = static_cast<uint64_t>(std::mktime(&local)) * 1000;
  Hub().dir->WriteFile(Hub().Inbound() / "kpl-forged.lgs", Standings(one.address, soon, two, "MALLORY"));
  Hub().dir->WriteFile(Hub().Inbound() / "kpl-replay.lgs", replayed);
  const std::string whole = Standings(two.address, soon, two, "CUT SHORT");
  Hub().dir->WriteFile(Hub().Inbound() / "kpl-cut.lgs", whole.substr(0, whole.size() / 2));
  Hub().dir->WriteFile(Hub().Inbound() / "kpl-stranger.lgs", Standings("21:3/199", soon, one, "STRANGER"));
  Hub().dir->WriteFile(Hub().Inbound() / "kpl-rich.lgs", Standings(one.address, soon, one, "RICH", 100'000'000'000LL));
  Hub().dir->WriteFile(Hub().Inbound() / "kpl-old.lgs",
                       "KESTOVAN LEAGUE 1\nleague KPL\nkind standings\nfrom 21:3/101\nmonth 2026-03\nsequence " +
                           std::to_string(soon) + "\ncreated 1\nboard 21:3/101 Old\nplayer 21:3/101 2000000 1 1 OLD\n"
                           "end\nhmac " + std::string(64, 'f') + "\n");
  Ran r = League(Hub(), "@2026-03-16 12:00:00");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_THAT(r.output, HasSubstr("refused kpl-forged.lgs (moved to KESTOVAN.REJ/kpl-forged.lgs): signed with another "
                                  "key of this board (a key change?): key number "));
  EXPECT_THAT(r.output, HasSubstr("a replay or an old copy"));
  EXPECT_THAT(r.output, HasSubstr("truncated"));
  EXPECT_THAT(r.output, HasSubstr("21:3/199, which is not a listed member"));
  EXPECT_THAT(r.output, HasSubstr("refused kpl-rich.lgs (moved to KESTOVAN.REJ/kpl-rich.lgs): standings that play "
                                  "cannot give: score: 100,000,000,000 points after 10 hands, more than play allows "
                                  "(200 x 4 to the power of the hands) (player RICH)"));
  EXPECT_THAT(r.output, HasSubstr("refused kpl-old.lgs (moved to KESTOVAN.REJ/kpl-old.lgs): version 1 packet"));
  EXPECT_EQ(Hub().Table(), held);
  for (const char* name : {"kpl-forged.lgs", "kpl-replay.lgs", "kpl-cut.lgs", "kpl-stranger.lgs", "kpl-rich.lgs", "kpl-old.lgs"}) {
    EXPECT_TRUE(Hub().dir->Exists(Hub().dir->Path() / "KESTOVAN.REJ" / name)) << name;
    EXPECT_FALSE(fs::exists(Hub().Inbound() / name)) << name;
  }
  const std::string log = Hub().dir->ReadFile("KESTOVAN.LGL");
  EXPECT_THAT(log, HasSubstr("refused kpl-forged.lgs"));
  const std::string pem = Hub().dir->ReadFile(Hub().keyFile);
  EXPECT_THAT(log, Not(HasSubstr(pem.substr(28, 40))));  // none of the private key

  // A member whose settings claim the other member's address: the run signs with its own
  // key, its mailer delivers the packet, and the hub refuses it; the real member's rows stay.
  const std::string settings = two.dir->ReadFile("KESTOVAN.LGE");
  std::string claiming = settings;
  claiming.replace(claiming.find("address       " + two.address), 14 + two.address.size(), "address       " + one.address);
  two.dir->WriteFile("KESTOVAN.LGE", claiming);
  ASSERT_NO_FATAL_FAILURE(LeagueOk(two, "@2026-03-16 12:10:00"));
  ASSERT_NO_FATAL_FAILURE(Poll(two));
  r = League(Hub(), "@2026-03-16 12:10:00");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_THAT(r.output, HasSubstr("signed with another key of this board (a key change?)"));
  EXPECT_EQ(Hub().Table(), held);
  EXPECT_THAT(Hub().Table(), HasSubstr("player 21:3/101 50000000 1 10 DORA%20LATE"));
  two.dir->WriteFile("KESTOVAN.LGE", settings);

  // A table signed by a member, put into the other member's inbound as if from the hub.
  const std::string twosTable = two.Table();
  LeaguePacket fake = *DecodeUnsigned(Hub().Table()).packet;
  fake.sequence = soon + 1;
  fake.champion = LeagueChampion{MonthOf(2026, 2), *ParseFtnAddress(one.address), "BEN ONE", FixedPoints::FromPoints(9999)};
  two.dir->WriteFile(two.Inbound() / "kpl-21-3-100-fake.lgt", EncodePacket(fake, KeyOf(one)));
  r = League(two, "@2026-03-16 12:20:00");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_THAT(r.output, HasSubstr("refused kpl-21-3-100-fake.lgt (moved to KESTOVAN.REJ/kpl-21-3-100-fake.lgt): "
                                  "signed with another key of this board (a key change?)"));
  EXPECT_EQ(two.Table(), twosTable);

  // Sequence 2^64-1, signed by the member itself, would make all its later packets look
  // old: it is refused, and the member's next real packet is taken.
  Hub().dir->WriteFile(Hub().Inbound() / "kpl-lockout.lgs", Standings(one.address, UINT64_MAX, one, "LOCKOUT"));
  r = League(Hub(), "@2026-03-16 12:30:00");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_THAT(r.output, HasSubstr("refused kpl-lockout.lgs (moved to KESTOVAN.REJ/kpl-lockout.lgs): sequence "
                                  "18446744073709551615 from 21:3/101 is more than a day ahead of this board's clock"));
  dat = one.dir->ReadDat();
  ASSERT_EQ(dat.size(), 2u);
  dat[1].scoreRaw = 5100 * 10000LL;
  one.dir->WriteDat(dat);
  ASSERT_NO_FATAL_FAILURE(Round("@2026-03-16 12:40:00"));
  EXPECT_THAT(Hub().Table(), HasSubstr("player 21:3/101 51000000 1 10 DORA%20LATE"));
  EXPECT_EQ(one.Table(), Hub().Table());
  EXPECT_EQ(two.Table(), Hub().Table());

  // The month ends. The first member's late player scores again on the 31st after the last
  // league run, and the first caller of April comes before the next: the rollover keeps
  // March's final standings for the league before the score file goes. After the grace
  // days the hub crowns March's champion, and every board names the same one.
  dat = one.dir->ReadDat();
  ASSERT_EQ(dat.size(), 2u);
  dat[1].scoreRaw = 6000 * 10000LL;
  dat[1].lastPlayed = "03-31-2026";
  one.dir->WriteDat(dat);
  ASSERT_NO_FATAL_FAILURE(PlayVisit(one, "2026-04-01 09:00:00"));
  EXPECT_TRUE(one.dir->Exists("KESTOVAN.LGF"));
  ASSERT_NO_FATAL_FAILURE(Round("@2026-04-02 10:00:00"));
  EXPECT_THAT(Hub().Table(), HasSubstr("closing 2026-03"));
  EXPECT_THAT(Hub().Table(), Not(HasSubstr("champion 2026-03")));
  ASSERT_NO_FATAL_FAILURE(Round("@2026-04-03 10:00:00"));
  for (Board& b : boards_) {
    SCOPED_TRACE(b.name);
    EXPECT_THAT(b.Table(), HasSubstr("champion 2026-03 21:3/101 60000000 DORA%20LATE"));
    EXPECT_THAT(b.Table(), HasSubstr("alltime 2026-03 21:3/101 60000000 DORA%20LATE"));
    EXPECT_THAT(b.Table(), HasSubstr("history 2026-03 21:3/101 60000000 DORA%20LATE\nproof 1 10 21:3/101 2026-03 "));
    EXPECT_THAT(b.dir->ReadFile(b.Asc()), HasSubstr("League Champion of March 2026 is DORA LATE of Lighthouse BBS with 6,000"));
  }
  EXPECT_FALSE(one.dir->Exists("KESTOVAN.LGF"));
  EXPECT_THAT(Hub().dir->ReadFile("KESTOVAN.LGL"), HasSubstr("took the standings of 2026-03 (2 players) from 21:3/101"));
}

// The hub signs its table, but every board's rows carry that board's own signature: a hub
// that alters a row, invents a player, crowns anyone, names a key of its own for a board or
// sends a table for 2099-01 (each signed with the hub's own key) is seen at the board it lies
// about, and no member shows what no board signed.
TEST_F(LeagueE2eTest, EveryMemberChecksTheHubsTableRowByRow) {
  ASSERT_NO_FATAL_FAILURE(StartHubMailer());
  for (Board& b : boards_) ASSERT_NO_FATAL_FAILURE(PlayVisit(b, "2026-03-15 14:05:00"));
  ASSERT_NO_FATAL_FAILURE(Round("@2026-03-15 15:00:00"));
  Board& one = boards_[1];
  Board& two = boards_[2];
  const FtnAddress oneAt = *ParseFtnAddress(one.address), twoAt = *ParseFtnAddress(two.address);
  const LeaguePacket honest = *DecodeUnsigned(Hub().Table()).packet;
  const SigningKey hubKey = KeyOf(Hub());
  const std::string shown = "ANNA HUB";  // the hub's own player, whom no lie touches
  uint64_t sequence = honest.sequence;
  int minute = 10;
  // The hub's lie, in both members' inbounds, and each member's run: its output by board.
  auto lie = [&](const std::function<void(LeaguePacket&)>& change) {
    LeaguePacket t = honest;
    t.sequence = ++sequence;
    change(t);
    std::sort(t.rows.begin(), t.rows.end(), LeagueOrder);
    const std::string bytes = EncodePacket(t, hubKey);
    std::map<std::string, std::string> out;
    for (Board* m : {&one, &two}) {
      m->dir->WriteFile(m->Inbound() / ("kpl-21-3-100-" + std::to_string(t.sequence) + ".lgt"), bytes);
      Ran r = League(*m, "@2026-03-15 15:" + std::to_string(minute) + ":00");
      EXPECT_EQ(r.status, 0) << m->name << ": " << r.output;
      out[m->address] = r.output;
    }
    minute += 5;
    return out;
  };
  auto rowOf = [](LeaguePacket& t, const FtnAddress& board) -> LeagueRow& {
    return *std::find_if(t.rows.begin(), t.rows.end(), [&](const LeagueRow& r) { return r.board == board; });
  };
  const std::string differs = "the hub's table shows this board's rows otherwise than this board sent them";

  // A row altered: the board it belongs to says so; the other member does not show it.
  auto out = lie([&](LeaguePacket& t) { rowOf(t, oneAt).score.raw += 1000 * 10000LL; });
  EXPECT_THAT(out[one.address], HasSubstr(differs));
  EXPECT_THAT(out[two.address], HasSubstr("the table's 1 players of 21:3/101 in 2026-03 are not what that board "
                                          "signed: they are not shown"));
  EXPECT_THAT(out[two.address], Not(HasSubstr(differs)));
  for (Board* m : {&one, &two}) {
    EXPECT_THAT(m->dir->ReadFile(m->Asc()), Not(HasSubstr("BEN ONE"))) << m->name;
    EXPECT_THAT(m->dir->ReadFile(m->Asc()), HasSubstr(shown)) << m->name;
  }

  // A player invented for a board.
  out = lie([&](LeaguePacket& t) { t.rows.push_back({twoAt, "INVENTED PLAYER", FixedPoints::FromPoints(9000), 1, 10}); });
  EXPECT_THAT(out[two.address], HasSubstr(differs));
  EXPECT_THAT(out[one.address], HasSubstr("the table's 2 players of 21:3/102 in 2026-03 are not what that board signed"));
  for (Board* m : {&one, &two}) {
    EXPECT_THAT(m->dir->ReadFile(m->Asc()), Not(HasSubstr("INVENTED PLAYER"))) << m->name;
    EXPECT_THAT(m->dir->ReadFile(m->Asc()), HasSubstr("BEN ONE")) << m->name;
  }

  // Anyone crowned: no board signed the champion, nobody shows it.
  out = lie([&](LeaguePacket& t) {
    t.champion = LeagueChampion{MonthOf(2026, 2), oneAt, "CROWNED ANYONE", FixedPoints::FromPoints(9999)};
    t.allTime = t.champion;
    t.history = {*t.champion};
  });
  for (Board* m : {&one, &two}) {
    EXPECT_THAT(out[m->address], HasSubstr("the champion of 2026-02, CROWNED ANYONE of 21:3/101, carries no signature "
                                           "of that board: not shown"))
        << m->name;
    EXPECT_THAT(m->dir->ReadFile(m->Asc()), Not(HasSubstr("CROWNED ANYONE"))) << m->name;
    EXPECT_THAT(m->dir->ReadFile(m->Asc()), HasSubstr("No league champion yet")) << m->name;
  }
  EXPECT_THAT(out[one.address], HasSubstr(differs));

  // A key of the hub's own named for a board, its rows signed with it: the other member
  // shows them (it cannot know the board's key) and logs the change of key; the board itself
  // sees they are not its rows.
  const SigningKey mallory = NewKey();
  out = lie([&](LeaguePacket& t) {
    rowOf(t, oneAt).name = "NOT BEN";
    for (BoardSignature& g : t.signatures) {
      if (g.board != oneAt) continue;
      std::vector<LeagueRow> rows = {rowOf(t, oneAt)};
      g.digest = RowsDigest(rows);
      g.key = mallory.Public();
      g.signature = mallory.Sign(Statement(t.league, g));
    }
  });
  EXPECT_THAT(out[one.address], HasSubstr(differs));
  EXPECT_THAT(out[one.address], HasSubstr("are signed with key number " + KeyNumber(mallory.Public()) +
                                          ", which is not 21:3/101's"));
  EXPECT_THAT(out[two.address], HasSubstr("the hub's table names another key for 21:3/101: key number " +
                                          KeyNumber(mallory.Public()) + ", where this board first saw key number " +
                                          KeyNumber(KeyOf(one).Public())));
  EXPECT_THAT(one.dir->ReadFile(one.Asc()), Not(HasSubstr("NOT BEN")));

  // A table for 2099-01: refused by every member, which keeps the table it had.
  const std::string oneHeld = one.Table(), twoHeld = two.Table();
  out = lie([&](LeaguePacket& t) { t.month = MonthOf(2099, 1); });
  for (Board* m : {&one, &two}) {
    EXPECT_THAT(out[m->address], HasSubstr("(moved to KESTOVAN.REJ/kpl-21-3-100-" + std::to_string(sequence) +
                                           ".lgt): a table of 2099-01, more than a month from this board's month "
                                           "2026-03 (a clock is wrong)"))
        << m->name;
  }
  EXPECT_EQ(one.Table(), oneHeld);
  EXPECT_EQ(two.Table(), twoHeld);

  // The honest hub's next table (its player scored again): every board shows every row
  // again, and nothing is said.
  auto hubDat = Hub().dir->ReadDat();
  hubDat[0].scoreRaw += 10 * 10000LL;
  Hub().dir->WriteDat(hubDat);
  ASSERT_NO_FATAL_FAILURE(Round("@2026-03-15 16:00:00"));
  for (Board& b : boards_) {
    SCOPED_TRACE(b.name);
    EXPECT_EQ(b.Table(), Hub().Table());
    for (const char* player : {"ANNA HUB", "BEN ONE", "CARA TWO"}) EXPECT_THAT(b.dir->ReadFile(b.Asc()), HasSubstr(player));
  }
  Ran quiet = League(one, "@2026-03-15 16:10:00");
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.output, "");
}


// One board of a league, without a mailer: the game's side of it.
class LeagueGameE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(KestovanBinary())) GTEST_SKIP() << KestovanBinary() << " is not built";
    if (FakeTimeLibrary().empty()) GTEST_SKIP() << "libfaketime is needed (Debian package faketime)";
    if (!dir.HasInstalled("KESTOVAN.SLB")) GTEST_SKIP() << "the screen library is not built";
    dir.WriteConfig();
    dir.WriteDoorSys();  // JOHN SMITH
  }

  // This board is the member 21:3/101; the hub's key is made beside it.
  void WriteSettings(const std::string& extra = "") {
    std::vector<LeagueBoard> league = {
        {.dir = &dir, .address = "21:3/100", .name = "Harbour Hub BBS", .writeSettings = false, .keyName = "hub.pem"},
        {.dir = &dir, .address = "21:3/101", .name = "Lighthouse BBS",
         .extra = "outbound " + (dir.Root() / "out").string() + "\ninbound " + (dir.Root() / "in").string() + "\n" + extra}};
    ASSERT_NO_FATAL_FAILURE(WriteLeagueBoards(league));
    hubKey = league[0].keyFile;
    ownKey = league[1].keyFile;
  }

  // A table of twelve players as the hub sent it, the caller among them on page two.
  void WriteTable() {
    LeaguePacket t = MarchTable();
    for (int i = 0; i < 10; ++i)
      t.rows.push_back({*ParseFtnAddress("21:3/100"), "HUB PLAYER " + std::to_string(i),
                        FixedPoints::FromPoints(1000 - i), 3, 30});
    t.rows.push_back({*ParseFtnAddress("21:3/100"), "EVIL\x1b[2J", FixedPoints::FromPoints(500), 1, 10});
    t.rows.push_back({*ParseFtnAddress("21:3/101"), "JOHN SMITH", FixedPoints::FromPoints(300), 2, 20});
    t.champion = LeagueChampion{MonthOf(2026, 2), *ParseFtnAddress("21:3/100"), "ANN", FixedPoints::FromPoints(777)};
    KeyResult k = LoadLeagueKey(hubKey.string());
    ASSERT_EQ(k.error, "");
    KeyResult own = LoadLeagueKey(ownKey.string());
    ASSERT_EQ(own.error, "");
    // Each board's rows signed by that board, as an honest hub carries them.
    SignBoardsRows(t, [&](const FtnAddress& board) -> const SigningKey& {
      return board == *ParseFtnAddress("21:3/100") ? k.key : own.key;
    });
    dir.WriteFile("KESTOVAN.LGT", EncodePacket(t, k.key));
  }

  ::testing::AssertionResult ToMenu(DoorProcess& door) {
    auto r = door.WaitForText(Screen::Caller, "Press Any Key to continue", Scaled(Timeout(20000)));
    if (!r) return r;
    door.SendCaller(" ");
    return door.WaitForText(Screen::Caller, "] Quit Before Playing", Scaled(Timeout(30000)));
  }

  ::testing::AssertionResult Quit(DoorProcess& door) {
    door.SendCaller("4");
    auto r = door.WaitForTextAt(Screen::Caller, 12, 30, "quit before you play?");
    if (!r) return r;
    door.SendCaller("y");
    return door.Exits(0, Scaled(Timeout(20000)));
  }

  GameDir dir;
  fs::path hubKey, ownKey;
};

TEST_F(LeagueGameE2eTest, TheMenuAndTheScoreCardLeadToTheTableWithTheCallersLineMarked) {
  WriteSettings();
  WriteTable();
  DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = "@2026-03-15 14:05:00"});
  ASSERT_TRUE(ToMenu(door));
  EXPECT_TRUE(door.WaitForTextAt(Screen::Caller, 20, 29, "[6] League Table"));
  door.SendCaller("6");
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "- Kestovan Poker League KPL, March 2026 -"));
  EXPECT_TRUE(door.WaitForText(Screen::Caller, "League Champion of February 2026 is ANN of Harbour Hub BBS with 777"));
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 21, 26, "*** [C]ontinue   [A]bort ***"));
  EXPECT_THAT(door.RowText(Screen::Caller, 10), HasSubstr("     1.    HUB PLAYER 0          Harbour Hub BBS          1,000       3      30"));
  door.SendCaller(" ");
  // Page two: the remote name shows without its escape byte, and the caller's own line is
  // marked.
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 21, 26, "Press any key to continue..."));
  EXPECT_THAT(door.RowText(Screen::Caller, 10), HasSubstr("11.    EVIL?[2J"));
  EXPECT_THAT(door.RowText(Screen::Caller, 11), HasSubstr(" >> 12.    JOHN SMITH            Lighthouse BBS             300       2      20"));
  EXPECT_EQ(door.Cell(Screen::Caller, 11, 20).bg, 1);
  EXPECT_EQ(door.Bytes(Screen::Caller).find("EVIL\x1b"), std::string::npos);
  ASSERT_TRUE(door.Settle());
  EXPECT_TRUE(door.CompareRows(1, 23));
  door.SendCaller(" ");
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "] Quit Before Playing"));
  // From the score card.
  door.SendCaller("2");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 21, 26, "Press any key to continue..."));
  door.SendCaller(" ");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 21, 25, "View League Table [Y]es / [N]o"));
  door.SendCaller("y");
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "- Kestovan Poker League KPL, March 2026 -"));
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 21, 26, "*** [C]ontinue   [A]bort ***"));
  door.SendCaller("a");
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "] Quit Before Playing"));
  ASSERT_TRUE(Quit(door));
}

TEST_F(LeagueGameE2eTest, BadSettingsStopTheLeagueRunNamingTheLineAndNeverTheGame) {
  WriteSettings("grace  forty\n");
  WriteTable();
  Ran r = RunProgram(dir.Path(), {KestovanBinary().string(), "LEAGUE"}, FakeTimeEnv("@2026-03-15 14:05:00"));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.output, HasSubstr("KESTOVAN.LGE line 8: grace must be a number of days from 0 to 27"));

  DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = "@2026-03-15 14:05:00"});
  ASSERT_TRUE(ToMenu(door));
  ASSERT_TRUE(door.Settle());
  EXPECT_FALSE(door.Contains(Screen::Caller, "League"));
  door.SendCaller("6");
  ASSERT_TRUE(door.Settle());
  EXPECT_FALSE(door.Contains(Screen::Caller, "League"));
  ASSERT_TRUE(Quit(door));
}

// The private key file as a careless sysop leaves it: each stops the run (status 1) with a
// message naming the file and why, at once and never with any of the key.
TEST_F(LeagueGameE2eTest, AKeyFileTheRunCannotUseStopsItNamingTheFile) {
  WriteSettings();
  const std::string pem = dir.ReadFile(ownKey);
  const std::string settings = dir.ReadFile("KESTOVAN.LGE");
  auto keyIs = [&](const fs::path& key) {
    std::string text = settings;
    text.replace(text.find(ownKey.string()), ownKey.string().size(), key.string());
    dir.WriteFile("KESTOVAN.LGE", text);
  };
  ASSERT_EQ(mkfifo((dir.Root() / "fifo.pem").c_str(), 0600), 0);
  dir.WriteFile(dir.Root() / "open.pem", pem);
  chmod((dir.Root() / "open.pem").c_str(), 0644);
  dir.WriteFile(dir.Root() / "shared.key", "kpl shared secret of an earlier version\n");
  chmod((dir.Root() / "shared.key").c_str(), 0600);
  const struct {
    fs::path key;
    std::string says;
  } cases[] = {
      {dir.Root() / "missing.pem", "No such file or directory"},
      {dir.Root() / "open.pem", "group or others may use it (mode 0644)"},
      {dir.Root() / "shared.key", "holds no PEM private key without a passphrase (the league's shared key of earlier "
                                  "versions is no longer used"},
      {"/dev/zero", "not a plain file"},
      {dir.Root() / "fifo.pem", "not a plain file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    keyIs(c.key);
    Ran r = RunProgram(dir.Path(), {KestovanBinary().string(), "LEAGUE"});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_THAT(r.output, HasSubstr("key file " + c.key.string() + ": " + c.says));
    EXPECT_THAT(r.output, Not(HasSubstr("secret")));
    EXPECT_THAT(r.output, Not(HasSubstr(pem.substr(28, 40))));
  }
  fs::remove(dir.File("KESTOVAN.LGE"));
  Ran r = RunProgram(dir.Path(), {KestovanBinary().string(), "LEAGUE"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.output, HasSubstr("no KESTOVAN.LGE"));
}

// KEYGEN: a key for the owner only, the public key word last on standard output; an
// existing file is refused and left as it is.
TEST_F(LeagueGameE2eTest, KeygenMakesAPrivateKeyAndPrintsThePublicKeyLast) {
  const fs::path key = dir.Root() / "board.pem";
  PipedRun made = RunPiped(dir, {.args = {"league", "keygen", key.string()}});
  ASSERT_TRUE(made.status.Exited(0)) << made.err;
  EXPECT_EQ(made.err, "");
  const std::string word = made.out.substr(made.out.rfind('\n', made.out.size() - 2) + 1);
  EXPECT_EQ(word.size(), 45u) << made.out;  // 44 characters and the line end
  EXPECT_THAT(made.out, HasSubstr("key " + key.string()));
  EXPECT_THAT(made.out, HasSubstr("member ADDRESS KEY"));
  // The key's number, as its signatures name it.
  EXPECT_THAT(made.out, HasSubstr("Its key number, which its signatures name, is " +
                                  KeyNumber(*ParsePublicKeyWord(word.substr(0, 44))) + ".\n"));
  struct stat st{};
  ASSERT_EQ(stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  KeyResult k = LoadLeagueKey(key.string());
  ASSERT_EQ(k.error, "");
  EXPECT_EQ(k.key.Public().Word() + "\n", word);
  const std::string pem = dir.ReadFile(key);
  PipedRun again = RunPiped(dir, {.args = {"LEAGUE", "KEYGEN", key.string()}});
  EXPECT_TRUE(again.status.Exited(1));
  EXPECT_EQ(again.err, "kestovan LEAGUE KEYGEN: " + key.string() + ": a file of that name exists; it was left as it is\n");
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(dir.ReadFile(key), pem);
  PipedRun none = RunPiped(dir, {.args = {"LEAGUE", "KEYGEN"}});
  EXPECT_TRUE(none.status.Exited(1));
  EXPECT_THAT(none.err, HasSubstr("kestovan LEAGUE KEYGEN FILE"));
}

}  // namespace
}  // namespace kv::e2e
