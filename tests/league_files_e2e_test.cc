// The league run's files against what a careless sysop, a killed run or the game's own
// monthly rollover can leave in its way. One board, no mailer: the run's outbound and
// inbound are folders that the tests fill and read themselves.
#include <fcntl.h>
#include <sys/time.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "league/packet.h"
#include "league/signing.h"
#include "league/testing/league_test.h"
#include "tests/testing/league_boards.h"
#include "tests/testing/door_process.h"
#include "tests/testing/game_dir.h"
#include "tests/testing/piped_run.h"

namespace kv::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr int64_t kPoint = 10000;

Timeout Long() { return Scaled(Timeout(30000)); }

std::vector<std::pair<std::string, std::string>> FakeTimeEnv(const std::string& when) {
  return {{"LD_PRELOAD", FakeTimeLibrary()}, {"FAKETIME", when}, {"FAKETIME_DONT_RESET", "1"},
          {"FAKETIME_NO_CACHE", "1"}};
}

// The board's league settings and both boards' keys (the other board's key beside it, for
// the packets the tests write as that board). Every test of this file writes them here.
void WriteLeague(GameDir& dir, bool hub, const std::string& extra = "") {
  const fs::path root = dir.Root();
  fs::create_directories(root / "in");
  fs::create_directories(root / "out");
  const std::string settings = "outbound " + (root / "out").string() + "\ninbound " + (root / "in").string() + "\n" +
                               "bulletin-asc " + (dir.BulletinDir() / "league.asc").string() + "\n" +
                               "bulletin-ans " + (dir.BulletinDir() / "league.ans").string() + "\n" + extra;
  std::vector<LeagueBoard> league = {
      {.dir = &dir, .address = "21:3/100", .name = "Harbour Hub BBS", .writeSettings = hub, .keyName = "hub.pem"},
      {.dir = &dir, .address = "21:3/101", .name = "Lighthouse BBS", .writeSettings = !hub, .keyName = "member.pem"}};
  league[hub ? 0 : 1].extra = settings;
  ASSERT_NO_FATAL_FAILURE(WriteLeagueBoards(league));
}

// The key of the hub ("hub.pem") or the member ("member.pem") that WriteLeague made.
SigningKey KeyOf(const GameDir& dir, const char* name) {
  KeyResult k = LoadLeagueKey((dir.Root() / name).string());
  EXPECT_EQ(k.error, "");
  return std::move(k.key);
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

// A table as the hub signs it, for the member's inbound.
std::string HubTable(const GameDir& dir, uint64_t sequence, const std::string& player) {
  LeaguePacket t;
  t.kind = PacketKind::Table;
  t.league = "KPL";
  t.from = *ParseFtnAddress("21:3/100");
  t.month = MonthOf(2026, 3);
  t.sequence = sequence;
  t.created = 1;
  t.boards = {{t.from, "Harbour Hub BBS"}, {*ParseFtnAddress("21:3/101"), "Lighthouse BBS"}};
  t.rows = {{t.from, player, FixedPoints::FromPoints(500), 2, 20}};
  const SigningKey hub = KeyOf(dir, "hub.pem");
  SignBoardsRows(t, [&](const FtnAddress&) -> const SigningKey& { return hub; });
  return EncodePacket(t, hub);
}

// A folder that nothing may change for the life of the object: a read-only bind mount when
// the tests run as root (who may write anywhere else), the write bits taken away otherwise.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const fs::path& path) : path_(path) {
    if (geteuid() == 0) {
      if (mount(path_.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
          mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        reason_ = std::string("cannot bind-mount a folder read-only here: ") + std::strerror(errno);
        umount2(path_.c_str(), MNT_DETACH);
        return;
      }
      mounted_ = true;
    } else {
      fs::permissions(path_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
    }
  }
  ~ReadOnlyFolder() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    else if (reason_.empty()) fs::permissions(path_, fs::perms::owner_write, fs::perm_options::add);
  }
  const std::string& Reason() const { return reason_; }

 private:
  fs::path path_;
  bool mounted_ = false;
  std::string reason_;
};

// A full folder: a tiny tmpfs of its own, filled (root only).
class FullFolder {
 public:
  explicit FullFolder(const fs::path& path) : path_(path) {
    fs::create_directories(path_);
    if (mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=16k,nr_inodes=2,mode=0755") != 0) {
      reason_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
    int fd = open((path_ / "FILLER").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const std::string block(4096, 'f');
    while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
    }
    if (fd >= 0) close(fd);
  }
  ~FullFolder() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  const std::string& Reason() const { return reason_; }

 private:
  fs::path path_;
  bool mounted_ = false;
  std::string reason_;
};

// Sets a file's time to `secondsAgo` before now. libfaketime shifts the times the program
// reads from files with its clock, so the age it sees is this one.
void Age(const fs::path& path, int64_t secondsAgo) {
  const time_t now = time(nullptr);
  timespec times[2] = {{now - secondsAgo, 0}, {now - secondsAgo, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// A pid that no process has: a child that has ended and been reaped.
pid_t GonePid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

class LeagueFilesE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(KestovanBinary())) GTEST_SKIP() << KestovanBinary() << " is not built";
    if (FakeTimeLibrary().empty()) GTEST_SKIP() << "libfaketime is needed (Debian package faketime)";
    if (!dir.HasInstalled("KESTOVAN.SLB")) GTEST_SKIP() << "the screen library is not built";
    fs::remove(dir.File("KESTOVAN.ANS"));
    fs::remove(dir.File("KESTOVAN.ASC"));
    dir.WriteConfig();
    dir.WriteDoorSys();  // JOHN SMITH
  }

  PipedRun League(const std::string& when) { return League(dir, when); }
  static PipedRun League(const GameDir& d, const std::string& when) {
    return RunPiped(d, {.args = {"LEAGUE"}, .env = FakeTimeEnv(when), .timeout = Long()});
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
  NoLeakCheckUnderStrace(args);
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
  EXPECT_THAT(dir.ReadFile("KESTOVAN.LGL"), Not(HasSubstr("the standings of 2026-03 (0 players)")));
  EXPECT_FALSE(dir.Exists("KESTOVAN.LGF"));
  EXPECT_EQ(dir.ReadChp()->gameMonthDate.substr(0, 2), "04");
}

// Every file the league run meets that is not what it should be: a row each. The run ends
// (exit 2 naming the file, or 0 having done what it could), never hangs, and leaves
// everything it was not meant to touch as it was.
TEST_F(LeagueFilesE2eTest, EveryFileFaultIsNamedAndNeverHangsOrSpreads) {
  const std::string now = "@2026-03-15 12:00:00";
  struct Row {
    const char* name;
    bool hub;
    std::function<std::string(GameDir&)> setUp;  // empty, or why the row cannot run here
    int status;
    const char* says;  // on standard error; empty: nothing there
    std::function<void(GameDir&, const PipedRun&)> check;
  };
  auto fifo = [](const char* name) {
    return [name](GameDir& d) {
      fs::remove(d.File(name));
      mkfifo(d.File(name).c_str(), 0644);
      return std::string();
    };
  };
  auto fifoLeftAlone = [](const char* name) {
    return [name](GameDir& d, const PipedRun&) {
      struct stat st{};
      ASSERT_EQ(lstat(d.File(name).c_str(), &st), 0);
      EXPECT_TRUE(S_ISFIFO(st.st_mode));
      EXPECT_FALSE(fs::exists(d.Root() / "out" / "00030064.flo"));
    };
  };
  // The entry is left where it was, and the good table beside it is taken.
  auto takenBesideIt = [](const char* left) {
    return [left](GameDir& d, const PipedRun&) {
      EXPECT_THAT(d.ReadFile("KESTOVAN.LGT"), HasSubstr("GOOD%20TABLE"));
      EXPECT_FALSE(fs::exists(d.Root() / "in" / "kpl-21-3-100-8.lgt"));
      EXPECT_TRUE(fs::exists(fs::symlink_status(d.Root() / "in" / left)));
      EXPECT_THAT(d.ReadFile("KESTOVAN.LGL"), HasSubstr(std::string(left) + ": "));
    };
  };
  const fs::path flow = "out/00030064.flo", flag = "out/00030064.bsy";
  std::vector<std::unique_ptr<ReadOnlyFolder>> readOnly;
  std::vector<std::unique_ptr<FullFolder>> full;
  const Row rows[] = {
      {"a FIFO at the state file", false, fifo("KESTOVAN.LGS"), 2, "KESTOVAN.LGS: a FIFO, not a plain file",
       fifoLeftAlone("KESTOVAN.LGS")},
      {"a FIFO at the table", false, fifo("KESTOVAN.LGT"), 2, "KESTOVAN.LGT: a FIFO, not a plain file",
       fifoLeftAlone("KESTOVAN.LGT")},
      {"a FIFO at the closing standings", false, fifo("KESTOVAN.LGF"), 2, "KESTOVAN.LGF: a FIFO, not a plain file",
       fifoLeftAlone("KESTOVAN.LGF")},
      {"a FIFO at the log", false, fifo("KESTOVAN.LGL"), 2, "KESTOVAN.LGL: a FIFO, not a plain file",
       fifoLeftAlone("KESTOVAN.LGL")},
      {"a FIFO at the lock", false, fifo("KESTOVAN.LGK"), 2, "KESTOVAN.LGK: a FIFO, not a plain file",
       fifoLeftAlone("KESTOVAN.LGK")},
      {"a FIFO at the settings", false, fifo("KESTOVAN.LGE"), 1, "KESTOVAN.LGE: a FIFO, not a plain file", nullptr},
      {"a folder at the table", false,
       [](GameDir& d) {
         fs::create_directory(d.File("KESTOVAN.LGT"));
         return std::string();
       },
       2, "KESTOVAN.LGT: a directory, not a plain file", nullptr},
      {"a symbolic link at the lock", false,
       [](GameDir& d) {
         d.WriteFile(d.Root() / "elsewhere", "not the league's\n");
         fs::create_symlink(d.Root() / "elsewhere", d.File("KESTOVAN.LGK"));
         return std::string();
       },
       2, "KESTOVAN.LGK: a symbolic link, which is not followed",
       [](GameDir& d, const PipedRun&) {
         EXPECT_EQ(d.ReadFile(d.Root() / "elsewhere"), "not the league's\n");
         EXPECT_TRUE(fs::is_symlink(d.File("KESTOVAN.LGK")));
       }},
      {"a FIFO among the packets of the inbound", false,
       [](GameDir& d) {
         mkfifo((d.Root() / "in" / "kpl-21-3-100-7.lgt").c_str(), 0644);
         d.WriteFile(d.Root() / "in" / "kpl-21-3-100-8.lgt", HubTable(d, 1773576000001, "GOOD TABLE"));
         return std::string();
       },
       3, "kpl-21-3-100-7.lgt: a FIFO, not a plain file: left in the inbound", takenBesideIt("kpl-21-3-100-7.lgt")},
      {"a folder among the packets of the inbound", false,
       [](GameDir& d) {
         fs::create_directory(d.Root() / "in" / "kpl-21-3-100-7.lgt");
         d.WriteFile(d.Root() / "in" / "kpl-21-3-100-8.lgt", HubTable(d, 1773576000001, "GOOD TABLE"));
         return std::string();
       },
       3, "kpl-21-3-100-7.lgt: a directory, not a plain file: left in the inbound",
       takenBesideIt("kpl-21-3-100-7.lgt")},
      {"a link among the packets of the inbound", false,
       [](GameDir& d) {
         d.WriteFile(d.Root() / "elsewhere", HubTable(d, 1773576000002, "LINKED TABLE"));
         fs::create_symlink(d.Root() / "elsewhere", d.Root() / "in" / "kpl-21-3-100-7.lgt");
         d.WriteFile(d.Root() / "in" / "kpl-21-3-100-8.lgt", HubTable(d, 1773576000001, "GOOD TABLE"));
         return std::string();
       },
       3, "kpl-21-3-100-7.lgt: a symbolic link, which is not followed: left in the inbound",
       [&](GameDir& d, const PipedRun& run) {
         takenBesideIt("kpl-21-3-100-7.lgt")(d, run);
         EXPECT_THAT(d.ReadFile(d.Root() / "elsewhere"), HasSubstr("LINKED%20TABLE"));
       }},
      {"a FIFO at a league bulletin's name", false,
       [](GameDir& d) {
         mkfifo((d.BulletinDir() / "league.ans").c_str(), 0644);
         d.WriteFile(d.Root() / "in" / "kpl-21-3-100-8.lgt", HubTable(d, 1773576000001, "GOOD TABLE"));
         return std::string();
       },
       3, "league.ans: a FIFO, not a plain file: left as it is, so this league bulletin is not written",
       [](GameDir& d, const PipedRun&) {
         EXPECT_THAT(d.ReadFile("KESTOVAN.LGT"), HasSubstr("GOOD%20TABLE"));
         EXPECT_THAT(d.ReadFile(d.BulletinDir() / "league.asc"), HasSubstr("GOOD TABLE"));
         EXPECT_TRUE(fs::is_fifo(d.BulletinDir() / "league.ans"));
         EXPECT_THAT(d.ReadFile(d.Root() / "out" / "00030064.flo"), HasSubstr(".lgs"));
       }},
      {"a link at a league bulletin's name", false,
       [](GameDir& d) {
         d.WriteFile(d.Root() / "elsewhere", "not a bulletin\n");
         fs::create_symlink(d.Root() / "elsewhere", d.BulletinDir() / "league.asc");
         d.WriteFile(d.Root() / "in" / "kpl-21-3-100-8.lgt", HubTable(d, 1773576000001, "GOOD TABLE"));
         return std::string();
       },
       3, "league.asc: a symbolic link, which is not followed: left as it is",
       [](GameDir& d, const PipedRun&) {
         EXPECT_EQ(d.ReadFile(d.Root() / "elsewhere"), "not a bulletin\n");
         EXPECT_THAT(d.ReadFile(d.BulletinDir() / "league.ans"), HasSubstr("GOOD TABLE"));
       }},
      {"a FIFO at the flow file", false,
       [&](GameDir& d) {
         mkfifo((d.Root() / flow).c_str(), 0644);
         return std::string();
       },
       2, "00030064.flo: a FIFO, not a plain file",
       [&](GameDir& d, const PipedRun&) { EXPECT_FALSE(fs::exists(d.Root() / flag)); }},
      {"a FIFO at the busy flag", false,
       [&](GameDir& d) {
         mkfifo((d.Root() / flag).c_str(), 0644);
         return std::string();
       },
       2, "00030064.bsy: a FIFO, not a plain file", nullptr},
      {"the rejected folder a plain file", false,
       [](GameDir& d) {
         d.WriteFile("KESTOVAN.REJ", "a file\n");
         d.WriteFile(d.Root() / "in" / "kpl-21-3-100-1.lgt", "garbage\n");
         d.WriteFile(d.Root() / "in" / "kpl-21-3-100-2.lgt", HubTable(d, 1773576000001, "GOOD TABLE"));
         return std::string();
       },
       3, "refused kpl-21-3-100-1.lgt (left in the inbound: KESTOVAN.REJ: not a folder)",
       [](GameDir& d, const PipedRun& run) {
         EXPECT_THAT(d.ReadFile("KESTOVAN.LGT"), HasSubstr("GOOD%20TABLE"));
         EXPECT_EQ(d.ReadFile(d.Root() / "in" / "kpl-21-3-100-1.lgt"), "garbage\n");
         EXPECT_FALSE(fs::exists(d.Root() / "in" / "kpl-21-3-100-2.lgt"));
         EXPECT_EQ(d.ReadFile("KESTOVAN.REJ"), "a file\n");
         EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
       }},
      {"the rejected folder read-only", false,
       [&](GameDir& d) {
         fs::create_directories(d.File("KESTOVAN.REJ"));
         d.WriteFile(d.Root() / "in" / "kpl-21-3-100-1.lgt", "garbage\n");
         d.WriteFile(d.Root() / "in" / "kpl-21-3-100-2.lgt", HubTable(d, 1773576000001, "GOOD TABLE"));
         readOnly.push_back(std::make_unique<ReadOnlyFolder>(d.File("KESTOVAN.REJ")));
         return readOnly.back()->Reason();
       },
       3, "refused kpl-21-3-100-1.lgt (left in the inbound: ",
       [](GameDir& d, const PipedRun&) {
         EXPECT_THAT(d.ReadFile("KESTOVAN.LGT"), HasSubstr("GOOD%20TABLE"));
         EXPECT_TRUE(fs::exists(d.Root() / "in" / "kpl-21-3-100-1.lgt"));
         EXPECT_TRUE(fs::is_empty(d.File("KESTOVAN.REJ")));
       }},
      {"the rejected folder a link", false,
       [&](GameDir& d) {
         fs::create_directories(d.Root() / "elsewhere");
         fs::create_symlink(d.Root() / "elsewhere", d.File("KESTOVAN.REJ"));
         d.WriteFile(d.Root() / "in" / "kpl-21-3-100-1.lgt", "garbage\n");
         d.WriteFile(d.Root() / "in" / "kpl-21-3-100-2.lgt", HubTable(d, 1773576000001, "GOOD TABLE"));
         return std::string();
       },
       3,
       "refused kpl-21-3-100-1.lgt (left in the inbound: KESTOVAN.REJ: not a folder (a symbolic link, which is not "
       "followed)): truncated or damaged (no header)",
       [](GameDir& d, const PipedRun&) {
         EXPECT_THAT(d.ReadFile("KESTOVAN.LGT"), HasSubstr("GOOD%20TABLE"));
         EXPECT_EQ(d.ReadFile(d.Root() / "in" / "kpl-21-3-100-1.lgt"), "garbage\n");
         EXPECT_TRUE(fs::is_empty(d.Root() / "elsewhere"));
       }},
      {"the rejected folder full (another file system)", false,
       [&](GameDir& d) {
         full.push_back(std::make_unique<FullFolder>(d.File("KESTOVAN.REJ")));
         d.WriteFile(d.Root() / "in" / "kpl-21-3-100-1.lgt", std::string(8192, 'g'));
         d.WriteFile(d.Root() / "in" / "kpl-21-3-100-2.lgt", HubTable(d, 1773576000001, "GOOD TABLE"));
         return full.back()->Reason();
       },
       3, "refused kpl-21-3-100-1.lgt (left in the inbound: ",
       [](GameDir& d, const PipedRun&) {
         EXPECT_THAT(d.ReadFile("KESTOVAN.LGT"), HasSubstr("GOOD%20TABLE"));
         EXPECT_TRUE(fs::exists(d.Root() / "in" / "kpl-21-3-100-1.lgt"));
         EXPECT_FALSE(fs::exists(d.File("KESTOVAN.REJ") / "kpl-21-3-100-1.lgt"));
       }},
      {"an inbound nothing can be removed from", false,
       [&](GameDir& d) {
         d.WriteFile(d.Root() / "in" / "kpl-21-3-100-1.lgt", HubTable(d, 1773576000001, "GOOD TABLE"));
         readOnly.push_back(std::make_unique<ReadOnlyFolder>(d.Root() / "in"));
         return readOnly.back()->Reason();
       },
       2, "packets cannot be removed from the inbound",
       [&](GameDir& d, const PipedRun& first) {
         EXPECT_THAT(first.err, HasSubstr((d.Root() / "in").string()));
         // The next run says the same: nothing copied into the rejected folder, no replay.
         PipedRun again = League(d, "@2026-03-15 13:00:00");
         EXPECT_TRUE(again.status.Exited(2)) << again.err;
         EXPECT_THAT(again.err, HasSubstr("packets cannot be removed from the inbound"));
         EXPECT_THAT(again.err, Not(HasSubstr("replay")));
         EXPECT_FALSE(fs::exists(d.File("KESTOVAN.REJ")));
         EXPECT_FALSE(d.Exists("KESTOVAN.LGT"));
       }},
      {"a hostile line in the flow file", false,
       [&](GameDir& d) {
         fs::create_directories(d.File("KESTOVAN.LGO/21-3-100"));
         const std::string hostile = "^" + d.File("KESTOVAN.LGO/21-3-100").string() +
                                     "/kpl-21-3-101-2026-03-x/../../../KESTOVAN.DAT\n";
         d.WriteFile(d.Root() / flow, hostile);
         return std::string();
       },
       0, "",
       [&](GameDir& d, const PipedRun&) {
         EXPECT_EQ(d.ReadDat().size(), 2u);
         const std::string lines = d.ReadFile(d.Root() / flow);
         EXPECT_THAT(lines, HasSubstr("/../../../KESTOVAN.DAT\n"));
         EXPECT_THAT(lines, HasSubstr("kpl-21-3-101-2026-03-1773576000000.lgs"));
       }},
      {"a busy flag whose run was killed", false,
       [&](GameDir& d) {
         d.WriteFile(d.Root() / flag, std::to_string(GonePid()) + "\n");
         return std::string();
       },
       0, "",
       [&](GameDir& d, const PipedRun&) {
         EXPECT_FALSE(fs::exists(d.Root() / flag));
         EXPECT_THAT(d.ReadFile(d.Root() / flow), HasSubstr(".lgs"));
       }},
      {"a mailer's flag older than six hours", false,
       [&](GameDir& d) {
         d.WriteFile(d.Root() / flag, "");
         Age(d.Root() / flag, 6 * 3600 + 60);
         return std::string();
       },
       0, "",
       [&](GameDir& d, const PipedRun&) {
         EXPECT_FALSE(fs::exists(d.Root() / flag));
         EXPECT_THAT(d.ReadFile(d.Root() / flow), HasSubstr(".lgs"));
       }},
      {"a mailer's flag of an hour", false,
       [&](GameDir& d) {
         d.WriteFile(d.Root() / flag, "");
         Age(d.Root() / flag, 3600);
         return std::string();
       },
       0, "is busy",
       [&](GameDir& d, const PipedRun&) {
         EXPECT_TRUE(fs::exists(d.Root() / flag));
         EXPECT_FALSE(fs::exists(d.Root() / flow));
       }},
      {"what a killed run left", false,
       [&](GameDir& d) {
         fs::create_directories(d.File("KESTOVAN.LGO/21-3-100"));
         for (const fs::path& f : {d.File(".kestovan-league.a1B2c3"), d.File("KESTOVAN.LGO/21-3-100/.kestovan-league.d4E5f6"),
                                   d.BulletinDir() / ".kestovan-league.g7H8i9", d.Root() / "out" / ".kestovan-league.j0K1l2"})
           d.WriteFile(f, "half");
         // Staged and never listed; staged and listed (the mailer has yet to send it).
         d.WriteFile(d.File("KESTOVAN.LGO/21-3-100/kpl-21-3-101-2026-02-1771000000000.lgs"), "orphan");
         d.WriteFile(d.File("KESTOVAN.LGO/21-3-100/kpl-21-3-101-2026-02-1771000000001.lgs"), "listed");
         d.WriteFile(d.Root() / flow,
                     "^" + d.File("KESTOVAN.LGO/21-3-100/kpl-21-3-101-2026-02-1771000000001.lgs").string() + "\n");
         return std::string();
       },
       0, "",
       [&](GameDir& d, const PipedRun&) {
         for (const fs::path& folder : {d.Path(), d.File("KESTOVAN.LGO/21-3-100"), d.BulletinDir(), d.Root() / "out"})
           for (const auto& e : fs::directory_iterator(folder))
             EXPECT_EQ(e.path().filename().string().rfind(".kestovan-league.", 0), std::string::npos) << e.path();
         EXPECT_FALSE(d.Exists(d.File("KESTOVAN.LGO/21-3-100/kpl-21-3-101-2026-02-1771000000000.lgs")));
         EXPECT_EQ(d.ReadFile(d.File("KESTOVAN.LGO/21-3-100/kpl-21-3-101-2026-02-1771000000001.lgs")), "listed");
         // Every removal has its line.
         const std::string log = d.ReadFile("KESTOVAN.LGL");
         for (const char* gone : {"removed KESTOVAN.LGO/21-3-100/kpl-21-3-101-2026-02-1771000000000.lgs, left by a run",
                                  "removed ./.kestovan-league.a1B2c3, left by a run",
                                  "removed KESTOVAN.LGO/21-3-100/.kestovan-league.d4E5f6, left by a run",
                                  "/.kestovan-league.g7H8i9, left by a run", "/.kestovan-league.j0K1l2, left by a run"})
           EXPECT_THAT(log, HasSubstr(gone));
       }},
      {"a link in the packets' folder to the hub's inbound", true,
       [&](GameDir& d) {
         // A member's unlisted standings wait in the inbound; a link of a board that is no
         // member's name points there.
         fs::create_directories(d.File("KESTOVAN.LGO"));
         fs::create_symlink(d.Root() / "in", d.File("KESTOVAN.LGO/21-3-999"));
         d.WriteFile(d.Root() / "in" / "kpl-21-3-101-2026-03-1773576000000.lgs", "unread standings\n");
         return std::string();
       },
       0, "refused kpl-21-3-101-2026-03-1773576000000.lgs (moved to KESTOVAN.REJ/",
       [&](GameDir& d, const PipedRun&) {
         // Read (and refused, being no packet), never removed unread.
         EXPECT_EQ(d.ReadFile(d.File("KESTOVAN.REJ/kpl-21-3-101-2026-03-1773576000000.lgs")), "unread standings\n");
         EXPECT_THAT(d.ReadFile("KESTOVAN.LGL"), Not(HasSubstr("removed")));
       }},
      {"a link at a member's packet folder", true,
       [&](GameDir& d) {
         fs::create_directories(d.File("KESTOVAN.LGO"));
         fs::create_symlink(d.Root() / "in", d.File("KESTOVAN.LGO/21-3-101"));
         d.WriteFile(d.Root() / "in" / "kpl-21-3-101-2026-03-1773576000000.lgs", "unread standings\n");
         return std::string();
       },
       2, "KESTOVAN.LGO/21-3-101: not a folder (a symbolic link, which is not followed)",
       [&](GameDir& d, const PipedRun&) {
         EXPECT_EQ(d.ReadFile(d.Root() / "in" / "kpl-21-3-101-2026-03-1773576000000.lgs"), "unread standings\n");
         EXPECT_FALSE(d.Exists("KESTOVAN.LGT"));
       }},
      {"a link at the packets' folder", false,
       [&](GameDir& d) {
         fs::create_directories(d.Root() / "elsewhere");
         fs::create_symlink(d.Root() / "elsewhere", d.File("KESTOVAN.LGO"));
         return std::string();
       },
       2, "KESTOVAN.LGO: not a folder (a symbolic link, which is not followed)",
       [&](GameDir& d, const PipedRun&) {
         EXPECT_TRUE(fs::is_empty(d.Root() / "elsewhere"));
         EXPECT_FALSE(fs::exists(d.Root() / flow));
       }},
      {"a read-only outbound at the hub", true,
       [&](GameDir& d) {
         readOnly.push_back(std::make_unique<ReadOnlyFolder>(d.Root() / "out"));
         return readOnly.back()->Reason();
       },
       2, "the outbound cannot be written",
       [&](GameDir& d, const PipedRun&) {
         EXPECT_FALSE(d.Exists("KESTOVAN.LGT"));
         EXPECT_FALSE(d.Exists("KESTOVAN.LGS"));
         PipedRun again = League(d, "@2026-03-15 13:00:00");
         EXPECT_TRUE(again.status.Exited(2)) << again.err;
         EXPECT_FALSE(d.Exists("KESTOVAN.LGT"));
         EXPECT_FALSE(d.Exists("KESTOVAN.LGS"));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    GameDir d;
    d.WriteConfig();
    WriteLeague(d, row.hub);
    d.WriteChp(Champion("03-01-2026", 15));
    d.WriteDat({Player("ALICE ANDERS", 300, "03-14-2026"), Player("BOB BAKER", 950, "03-15-2026")});
    if (std::string skip = row.setUp(d); !skip.empty()) {
      std::cout << "[ SKIPPED ROW ] " << row.name << ": " << skip << "\n";
      continue;
    }
    PipedRun run = League(d, now);
    EXPECT_TRUE(run.status.Exited(row.status)) << run.status.Describe() << "\n" << run.err;
    if (*row.says) EXPECT_THAT(run.err, HasSubstr(row.says));
    else EXPECT_EQ(run.err, "");
    if (row.check) row.check(d, run);
    readOnly.clear();
    full.clear();
  }
}

// A shared set-up: the league run and the mailer are different users of one group, and the
// sysop's umask 002 gives that group what the league makes. The mailer's side (another
// user, of the group only) reads the flow file and the packet, and removes the packet once
// sent, as binkd does.
TEST_F(LeagueFilesE2eTest, UnderUmask002TheMailersGroupReadsTheFlowFileAndRemovesThePacket) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as the mailer's user";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  WriteLeague(dir, false);
  dir.WriteChp(Champion("03-01-2026", 15));
  dir.WriteDat({Player("ALICE ANDERS", 300, "03-14-2026")});
  dir.WriteFile(dir.Root() / "in" / "kpl-21-3-100-1.lgt", HubTable(dir, 1773576000001, "GOOD TABLE"));
  const mode_t old = umask(002);
  PipedRun run = League("@2026-03-15 12:00:00");
  umask(old);
  ASSERT_TRUE(run.status.Exited(0)) << run.err;
  auto mode = [](const fs::path& p) {
    struct stat st{};
    lstat(p.c_str(), &st);
    return st.st_mode & 07777;
  };
  const fs::path flow = dir.Root() / "out" / "00030064.flo";
  const std::map<fs::path, mode_t> made = {
      {flow, 0664},
      {dir.File("KESTOVAN.LGO"), 0775},
      {dir.File("KESTOVAN.LGO/21-3-100"), 0775},
      {dir.File("KESTOVAN.LGT"), 0664},
      {dir.File("KESTOVAN.LGS"), 0664},
      {dir.File("KESTOVAN.LGL"), 0664},
      {dir.File("KESTOVAN.LGK"), 0664},
      {dir.BulletinDir() / "league.asc", 0664},
      {dir.BulletinDir() / "league.ans", 0664},
  };
  for (const auto& [path, want] : made) EXPECT_EQ(mode(path), want) << path;
  std::map<std::string, std::string> staged = Staged(dir);
  ASSERT_EQ(staged.size(), 1u);
  const fs::path packet = dir.File("KESTOVAN.LGO/21-3-100") / staged.begin()->first;
  EXPECT_EQ(mode(packet), 0664u);

  // The mailer: user nobody, of the league's group (root's, here) and no other.
  auto asMailer = [](const std::string& command) {
    const std::string line = "setpriv --reuid=65534 --regid=0 --clear-groups sh -c '" + command + "' 2>&1";
    FILE* p = popen(line.c_str(), "r");
    std::string out;
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    const int status = p ? pclose(p) : -1;
    return std::make_pair(status, out);
  };
  // The folders above lead there for the group, as a shared game directory's do.
  for (fs::path p = dir.File("KESTOVAN.LGO"); p != p.root_path(); p = p.parent_path())
    fs::permissions(p, fs::perms::group_exec, fs::perm_options::add);
  auto [readStatus, text] = asMailer("cat " + flow.string());
  EXPECT_EQ(readStatus, 0) << text;
  EXPECT_EQ(text, "^" + packet.string() + "\n");
  auto [sendStatus, sent] = asMailer("cat " + packet.string() + " >/dev/null && rm " + packet.string());
  EXPECT_EQ(sendStatus, 0) << sent;
  EXPECT_FALSE(fs::exists(packet));
}

// A standings packet of the member, for the hub's inbound.
std::string MemberStandings(const GameDir& dir, uint64_t sequence, const std::string& player, int points) {
  LeaguePacket p;
  p.league = "KPL";
  p.from = *ParseFtnAddress("21:3/101");
  p.month = MonthOf(2026, 3);
  p.sequence = sequence;
  p.created = 1;
  p.limits = BoardLimits{10, 3};
  p.boards = {{p.from, "Lighthouse BBS"}};
  p.rows = {{p.from, player, FixedPoints::FromPoints(points), 1, 10}};
  return EncodePacket(p, KeyOf(dir, "member.pem"));
}

// The board's folders as they were, put back before every kill.
class Snapshot {
 public:
  explicit Snapshot(const GameDir& d) : root_(d.Root()), store_(d.Root() / "snapshot") {
    fs::remove_all(store_);
    fs::create_directories(store_);
    for (const char* f : kFolders) fs::copy(root_ / f, store_ / f, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  void Restore() const {
    for (const char* f : kFolders) {
      fs::remove_all(root_ / f);
      fs::copy(store_ / f, root_ / f, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
  }

 private:
  static constexpr const char* kFolders[] = {"game", "in", "out", "bbs"};
  fs::path root_, store_;
};

// What the league run keeps, by name: the files a reader must find whole.
std::map<std::string, std::string> Kept(const GameDir& d) {
  std::map<std::string, std::string> out;
  for (const char* name : {"KESTOVAN.LGT", "KESTOVAN.LGS"}) out[name] = d.ReadFile(name);
  for (const char* name : {"league.asc", "league.ans"}) out[name] = d.ReadFile(d.BulletinDir() / name);
  return out;
}

// Everything else the run leaves: flow file, staged packets, inbound, flags, temporaries.
std::set<std::string> Left(const GameDir& d) {
  std::set<std::string> out;
  for (const fs::path& top : {d.Path(), d.Root() / "in", d.Root() / "out", d.BulletinDir()}) {
    for (const auto& e : fs::recursive_directory_iterator(top)) {
      const std::string rel = fs::relative(e.path(), d.Root()).string();
      if (rel.find("KESTOVAN.REJ") != std::string::npos || rel == "game/KESTOVAN.LGL") continue;
      out.insert(e.is_regular_file() ? rel + " " + std::to_string(std::hash<std::string>{}(d.ReadFile(e.path()))) : rel);
    }
  }
  return out;
}

// A hub run and a member run, each killed at every call that writes, renames, removes or
// makes a file, one after the other (strace stops the run with SIGKILL at the Nth call of
// that kind). After every kill the table, the state and the bulletins are as before or as
// after, never a mix; the next run ends where a run that was never killed ends, with no
// busy flag, no temporary and no stray packet left.
TEST_F(LeagueFilesE2eTest, ARunKilledAtAnyFileCallLeavesOldOrNewFilesAndTheNextRunFinishes) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  const char* calls[] = {"openat", "write", "fsync", "rename", "renameat", "renameat2", "link", "linkat",
                         "unlink", "unlinkat", "mkdir", "fchmod"};
  // Frozen clocks: a run repeated gives the same sequence numbers, so the files compare.
  const std::string before = "2026-03-15 12:00:00", after = "2026-03-15 13:00:00";
  int kills = 0;
  for (bool hub : {true, false}) {
    SCOPED_TRACE(hub ? "the hub" : "a member");
    GameDir d;
    d.WriteConfig();
    WriteLeague(d, hub);
    d.WriteChp(Champion("03-01-2026", 15));
    d.WriteDat({Player("ALICE ANDERS", 300, "03-14-2026")});
    const fs::path in = d.Root() / "in";
    if (hub) d.WriteFile(in / "kpl-21-3-101-2026-03-1.lgs", MemberStandings(d, 1773572400000, "MEMBER ONE", 100));
    else d.WriteFile(in / "kpl-21-3-100-1.lgt", HubTable(d, 1773572400000, "FIRST TABLE"));
    PipedRun first = League(d, before);
    ASSERT_TRUE(first.status.Exited(0)) << first.err;
    // What the next run has to do: a new packet in, new own scores out.
    if (hub) d.WriteFile(in / "kpl-21-3-101-2026-03-2.lgs", MemberStandings(d, 1773576000000, "MEMBER TWO", 200));
    else d.WriteFile(in / "kpl-21-3-100-2.lgt", HubTable(d, 1773576000000, "SECOND TABLE"));
    d.WriteDat({Player("ALICE ANDERS", 320, "03-15-2026")});
    const Snapshot snapshot(d);
    const std::map<std::string, std::string> old = Kept(d);
    PipedRun reference = League(d, after);
    ASSERT_TRUE(reference.status.Exited(0)) << reference.err;
    const std::map<std::string, std::string> done = Kept(d);
    const std::set<std::string> doneLeft = Left(d);
    for (const auto& [name, bytes] : done) ASSERT_NE(bytes, old.at(name)) << name << " is not changed by the run";

    for (const char* call : calls) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(std::string(call) + " #" + std::to_string(n));
        snapshot.Restore();
        // -ff: the trace goes to trace.<pid>, which names the killed run.
        const fs::path traces = d.Root() / "traces";
        fs::remove_all(traces);
        fs::create_directories(traces);
        std::vector<std::string> args = {"-ff", "-o", (traces / "trace").string(), "-e", std::string("trace=") + call,
                                         "-e", std::string("inject=") + call + ":signal=SIGKILL:when=" + std::to_string(n)};
        for (const auto& [k, v] : FakeTimeEnv(after)) args.insert(args.end(), {"-E", k + "=" + v});
        NoLeakCheckUnderStrace(args);
        args.insert(args.end(), {KestovanBinary().string(), "LEAGUE"});
        PipedRun killed = RunPiped(d, {.args = args, .program = "/usr/bin/strace", .timeout = Long()});
        if (killed.status.Exited(0)) {  // the run has no call number n of this kind
          std::cout << "[ KILLED ] " << (hub ? "hub" : "member") << " " << call << ": " << n - 1 << "\n";
          break;
        }
        // libfaketime removes its shared memory at a normal exit only: a later program that
        // gets the killed run's pid could not start under it.
        for (const auto& e : fs::directory_iterator(traces)) {
          const std::string pid = e.path().extension().string().substr(1);
          fs::remove("/dev/shm/faketime_shm_" + pid);
          fs::remove("/dev/shm/sem.faketime_sem_" + pid);
        }
        ASSERT_EQ(killed.status.signal, SIGKILL) << killed.status.Describe() << "\n" << killed.err;
        ++kills;
        for (const auto& [name, bytes] : Kept(d))
          EXPECT_TRUE(bytes == old.at(name) || bytes == done.at(name)) << name << " is torn:\n" << bytes;
        PipedRun next = League(d, after);
        ASSERT_TRUE(next.status.Exited(0)) << next.err;
        EXPECT_THAT(next.err, Not(HasSubstr("busy")));
        EXPECT_EQ(Kept(d), done);
        EXPECT_EQ(Left(d), doneLeft);
      }
    }
  }
  std::cout << "[ KILLED ] " << kills << " runs, each at another call\n";
  EXPECT_GT(kills, 0);
}

// Callers cross the turn of the month, one after another, on a slow disk (under strace every
// write of the champion file takes a fifth of a second), while league runs go round in a loop
// beside them. Every copy of March's standings that any run attached holds March's players,
// and the closing standings leave only once sent.
TEST_F(LeagueFilesE2eTest, CallersCrossingTheMonthWhileLeagueRunsLoopNeverLoseTheClosingMonth) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  WriteLeague(dir, false);
  dir.WriteChp(Champion("03-01-2026", 31));
  dir.WriteDat({Player("ALICE ANDERS", 300, "03-30-2026"), Player("BOB BAKER", 950, "03-31-2026")});
  std::atomic<bool> stop{false};
  std::atomic<int> runs{0}, failed{0};
  std::thread loop([&] {
    while (!stop) {
      PipedRun r = League(dir, "@2026-04-01 00:00:00");
      if (!r.status.Exited(0)) ++failed;
      ++runs;
    }
  });
  const char* visits[] = {"@2026-03-31 23:59:40", "@2026-04-01 00:00:02", "@2026-04-01 00:00:20", "@2026-04-01 00:01:00"};
  for (const char* when : visits) {
    SCOPED_TRACE(when);
    std::vector<std::string> args = {"-f", "-o", "/dev/null", "-P", "KESTOVAN.CHP", "-e", "trace=pwrite64", "-e",
                                     "inject=pwrite64:delay_enter=200000"};
    for (const auto& [k, v] : FakeTimeEnv(when)) args.insert(args.end(), {"-E", k + "=" + v});
    NoLeakCheckUnderStrace(args);
  args.insert(args.end(), {KestovanBinary().string(), "FOSSIL"});
    DoorProcess door(dir, {.args = args, .program = "/usr/bin/strace"});
    ASSERT_TRUE(door.WaitForText(Screen::Caller, "Press Any Key to continue", Long()));
    door.SendCaller(" ");
    ASSERT_TRUE(door.WaitForText(Screen::Caller, "] Quit Before Playing", Long()));
    door.SendCaller("4");
    ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 12, 30, "quit before you play?"));
    door.SendCaller("y");
    ASSERT_TRUE(door.Exits(0, Long()));
  }
  stop = true;
  loop.join();
  PipedRun last = League("@2026-04-01 00:10:00");
  ASSERT_TRUE(last.status.Exited(0)) << last.err;
  EXPECT_EQ(failed, 0);
  std::cout << "[ LOOPED ] " << runs << " league runs beside the callers\n";

  const std::string log = dir.ReadFile("KESTOVAN.LGL");
  int march = 0;
  for (size_t at = log.find("attached the standings of 2026-03"); at != std::string::npos;
       at = log.find("attached the standings of 2026-03", at + 1)) {
    ++march;
    const std::string whole = "attached the standings of 2026-03 (2 players)";
    EXPECT_EQ(log.compare(at, whole.size(), whole), 0) << log.substr(at, 60);
  }
  EXPECT_GE(march, 1) << log;
  EXPECT_FALSE(dir.Exists("KESTOVAN.LGF"));
  EXPECT_EQ(dir.ReadChp()->gameMonthDate.substr(0, 2), "04");
}

}  // namespace
}  // namespace kv::e2e
